# Writes FILE.sha256 beside FILE: its SHA-256 and its name, the line that
# `sha256sum -c FILE.sha256` reads in FILE's folder (Get-FileHash gives the
# same digest in capitals).
# Usage: cmake -DFILE=path -P sha256_file.cmake
file(SHA256 "${FILE}" digest)
get_filename_component(name "${FILE}" NAME)
file(WRITE "${FILE}.sha256" "${digest}  ${name}\n")
