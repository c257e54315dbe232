"""tools/sign.sh signs a copy of the release with an organisation's own
certificate: here a throwaway one (openssl), from a PKCS#12 file or from a
certificate and its key, with or without a time stamp from an RFC 3161
authority (a local one, openssl's). The signature checks (osslsigncode
verify); the copy is the release and its signature, nothing more; it still
passes the release test and runs under Wine as the release does; it has a
SHA-256 of its own, while the release keeps its bytes and its .sha256, and
the Authenticode hash that AppLocker and WDAC hash rules hold is the
release's."""
import hashlib
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
SIGN = SOURCE / "tools" / "sign.sh"
EXE = Path(os.environ["ZQ_EXE"])  # the release, as the build made it

sys.path.insert(0, str(SOURCE / "tests" / "e2e"))
import wine  # the end-to-end tests' prefix and its runner

CODE_SIGNING = "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"
TIME_STAMPING = ("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                 "extendedKeyUsage=critical,timeStamping\n")
TSA_CONFIG = """[tsa]
default_tsa = throwaway
[throwaway]
serial = {folder}/tsa.serial
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""
PASSWORD = "throwaway password"
SIGNER = "/CN=Throwaway Signer/O=Quarv Vantrel"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_root(folder: Path, name: str):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.crt",
            "-days", "2", "-subj", f"/CN=Throwaway {name}", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def make_leaf(folder: Path, name: str, subject: str, extensions: str, root="root"):
    (folder / f"{name}.ext").write_text(extensions)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
            "-subj", subject, cwd=folder)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{root}.crt", "-CAkey", f"{root}.key",
            "-CAcreateserial", "-out", f"{name}.crt", "-days", "2", "-extfile", f"{name}.ext", cwd=folder)


class TimestampAuthority(http.server.BaseHTTPRequestHandler):
    """An RFC 3161 time-stamp authority over HTTP: openssl ts answers each query."""
    folder = None

    def do_POST(self):
        query = self.folder / "query.tsq"
        query.write_bytes(self.rfile.read(int(self.headers["Content-Length"])))
        subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", "query.tsq",
                        "-signer", "tsa.crt", "-inkey", "tsa.key", "-chain", "root.crt", "-out", "reply.tsr"],
                       cwd=self.folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        reply = (self.folder / "reply.tsr").read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def authenticode_sha256(data: bytes) -> str:
    """The Authenticode digest of an unsigned image laid out as the linker
    lays it out (sections one after the other, nothing after the last): the
    file without its checksum and its certificate table's entry."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    checksum = header + 24 + 64
    certificate_entry = header + 24 + 128  # data directory 4 of a PE32 optional header
    digest = hashlib.sha256()
    digest.update(data[:checksum])
    digest.update(data[checksum + 4:certificate_entry])
    digest.update(data[certificate_entry + 8:])
    return digest.hexdigest()


def verify(signed: Path, *options):
    return subprocess.run(["osslsigncode", "verify", *options, "-in", str(signed)], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60)


def sha256_line(path: Path) -> bytes:
    return f"{hashlib.sha256(path.read_bytes()).hexdigest()}  {path.name}\n".encode()


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="zqrenew-signing-"))
        pki = cls.pki = cls.folder / "pki"
        pki.mkdir()
        make_root(pki, "root")
        make_root(pki, "stranger")  # a root that issued none of these
        make_leaf(pki, "signer", SIGNER, CODE_SIGNING)
        make_leaf(pki, "tsa", "/CN=Throwaway Time Stamps", TIME_STAMPING)
        (pki / "password.txt").write_text(PASSWORD + "\n")
        openssl("pkcs12", "-export", "-out", "signer.p12", "-inkey", "signer.key", "-in", "signer.crt",
                "-certfile", "root.crt", "-passout", f"pass:{PASSWORD}", cwd=pki)
        (pki / "tsa.cnf").write_text(TSA_CONFIG.format(folder=pki))
        (pki / "tsa.serial").write_text("01\n")
        TimestampAuthority.folder = pki
        cls.tsa = http.server.HTTPServer(("127.0.0.1", 0), TimestampAuthority)
        threading.Thread(target=cls.tsa.serve_forever, daemon=True).start()
        cls.tsa_url = f"http://127.0.0.1:{cls.tsa.server_port}/"
        cls.release = EXE.read_bytes()
        cls.release_sha256 = Path(f"{EXE}.sha256").read_bytes()
        wine.ensure_prefix()
        cls.release_usage = wine.run(EXE, "/?")

    @classmethod
    def tearDownClass(cls):
        cls.tsa.shutdown()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def sign(self, out: Path, *options, source=EXE):
        return subprocess.run(["bash", str(SIGN), "--in", str(source), "--out", str(out), *options],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

    def assert_release_untouched(self):
        self.assertEqual(EXE.read_bytes(), self.release)
        self.assertEqual(Path(f"{EXE}.sha256").read_bytes(), self.release_sha256)

    def test_signs_a_copy_that_checks_and_still_is_the_release(self):
        pki = self.pki
        cases = [
            # name, how the certificate is given, time stamped
            ("pkcs12", ["--pkcs12", f"{pki}/signer.p12", "--password-file", f"{pki}/password.txt"], False),
            ("certificate_and_key", ["--cert", f"{pki}/signer.crt", "--key", f"{pki}/signer.key"], False),
            ("pkcs12_time_stamped", ["--pkcs12", f"{pki}/signer.p12", "--password-file", f"{pki}/password.txt",
                                     "--timestamp", self.tsa_url, "--tsa-ca", f"{pki}/root.crt"], True),
        ]
        for name, certificate, stamped in cases:
            with self.subTest(name=name):
                signed = self.folder / name / "zqrenew.exe"
                run = self.sign(signed, *certificate, "--ca", f"{pki}/root.crt")
                self.assertEqual(run.returncode, 0, run)
                self.assert_release_untouched()

                check = verify(signed, "-CAfile", f"{pki}/root.crt", "-TSA-CAfile", f"{pki}/root.crt")
                report = check.stdout.decode()
                self.assertEqual(check.returncode, 0, report)
                self.assertIn("\nSignature verification: ok\n", report)
                self.assertIn(f"Subject: {SIGNER}\n", report)
                self.assertIn("Text description: Zq integration for Visual Studio 2005\n", report)
                if stamped:
                    self.assertIn("\nTimestamp Server Signature verification: ok\n", report)
                else:
                    self.assertIn("\nTimestamp is not available\n", report)
                # What Windows hashes for a hash rule is the release's.
                self.assertIn(f"Calculated message digest : {authenticode_sha256(self.release).upper()} ", report)

                # The release, and a signature after it: taken away, the release's bytes.
                unsigned = signed.with_name("unsigned.exe")
                subprocess.run(["osslsigncode", "remove-signature", "-in", str(signed), "-out", str(unsigned)],
                               check=True, stdout=subprocess.DEVNULL)
                self.assertTrue(unsigned.read_bytes() == self.release)
                unsigned.unlink()

                # A SHA-256 of its own beside it; the release's names another.
                self.assertEqual(Path(f"{signed}.sha256").read_bytes(), sha256_line(signed))
                self.assertNotEqual(sha256_line(signed), self.release_sha256)

                release_test = subprocess.run(
                    [sys.executable, "-m", "unittest", "-v", "test_executable"], cwd=Path(__file__).parent,
                    env=dict(os.environ, ZQ_EXE=str(signed)), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                    timeout=300)
                self.assertEqual(release_test.returncode, 0, release_test.stdout.decode())
                self.assertNotIn(b"skipped", release_test.stdout)

                usage = wine.run(signed, "/?")
                self.assertEqual((usage.returncode, usage.stdout, usage.stderr),
                                 (self.release_usage.returncode, self.release_usage.stdout,
                                  self.release_usage.stderr))
                # The usage text begins with the version, then what the tool does.
                self.assertRegex(usage.stdout, rb"^ zqrenew \d+\.\d+\.\d+\r\n"
                                 rb" Renews the registration of the Zq integration for Visual Studio 2005\.\r\n")

    def test_writes_no_copy_when_it_cannot_sign_or_the_signature_does_not_check(self):
        pki = self.pki
        pkcs12 = ["--pkcs12", f"{pki}/signer.p12", "--password-file", f"{pki}/password.txt"]
        (pki / "wrong.txt").write_text("not the password\n")
        cases = [
            # name, options, exit status
            ("checked_against_a_root_that_did_not_issue_it", [*pkcs12, "--ca", f"{pki}/stranger.crt"], 1),
            ("wrong_password", ["--pkcs12", f"{pki}/signer.p12", "--password-file", f"{pki}/wrong.txt",
                                "--ca", f"{pki}/root.crt"], 1),
            ("time_stamp_authority_not_trusted", [*pkcs12, "--ca", f"{pki}/root.crt", "--timestamp", self.tsa_url,
                                                  "--tsa-ca", f"{pki}/stranger.crt"], 1),
            ("no_certificate", ["--ca", f"{pki}/root.crt"], 2),
            ("certificate_without_key", ["--cert", f"{pki}/signer.crt", "--ca", f"{pki}/root.crt"], 2),
            # Two signers given: which one signs would be a guess.
            ("pkcs12_and_certificate", [*pkcs12, "--cert", f"{pki}/signer.crt", "--ca", f"{pki}/root.crt"], 2),
        ]
        for name, options, status in cases:
            with self.subTest(name=name):
                signed = self.folder / "refused" / name / "zqrenew.exe"
                run = self.sign(signed, *options)
                self.assertEqual(run.returncode, status, run)
                self.assertFalse(signed.exists())
                self.assertFalse(Path(f"{signed}.sha256").exists())
                # Nor the work folder with a copy signed and not checked.
                if signed.parent.exists():
                    self.assertEqual(list(signed.parent.iterdir()), [])
                self.assert_release_untouched()

    def test_signs_nothing_that_does_not_match_the_sha256_beside_it(self):
        changed = self.folder / "changed" / "zqrenew.exe"
        changed.parent.mkdir()
        data = bytearray(self.release)
        data[0x400] ^= 1  # one bit of the code
        changed.write_bytes(bytes(data))
        Path(f"{changed}.sha256").write_bytes(self.release_sha256)
        signed = self.folder / "changed" / "signed" / "zqrenew.exe"
        run = self.sign(signed, "--pkcs12", f"{self.pki}/signer.p12", "--password-file", f"{self.pki}/password.txt",
                        "--ca", f"{self.pki}/root.crt", source=changed)
        self.assertEqual(run.returncode, 1, run)
        self.assertIn(b"does not match", run.stderr)
        self.assertFalse(signed.exists())

    def test_never_signs_the_release_in_place(self):
        # By its own name, or by another name of the same file.
        for output in (EXE, Path(f"{EXE.parent}/./{EXE.name}"), EXE.parent / ".." / EXE.parent.name / EXE.name):
            with self.subTest(output=str(output)):
                run = self.sign(output, "--pkcs12", f"{self.pki}/signer.p12", "--password-file",
                                f"{self.pki}/password.txt")
                self.assertEqual(run.returncode, 1, run)
                self.assertIn(b"is the release itself", run.stderr)
                self.assert_release_untouched()


if __name__ == "__main__":
    unittest.main()
