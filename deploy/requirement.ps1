# requirement.ps1: the requirement script: writes "Applies" where Visual
# Studio 2005 and the integration's package folder under it both are;
# writes nothing else, and ends with 0 either way.
# Windows PowerShell 2.0 or later, 32-bit or 64-bit.
#Requires -Version 2.0
# Visual Studio 2005 is 32-bit: its key is in the 32-bit view.
$software = if ([IntPtr]::Size -eq 8) { 'HKLM:\SOFTWARE\WOW6432Node' } else { 'HKLM:\SOFTWARE' }
$vs = Get-ItemProperty -LiteralPath (Join-Path $software 'Microsoft\VisualStudio\8.0') -ErrorAction SilentlyContinue
if ($vs -and $vs.InstallDir) {
    $root = Split-Path -Parent (Split-Path -Parent ([string]$vs.InstallDir).TrimEnd('\'))
    if ($root -and (Test-Path -LiteralPath (Join-Path $root 'Quarv Vantrel\ZqPackages') -PathType Container)) {
        'Applies'
    }
}
exit 0
