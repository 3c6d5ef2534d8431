#!/usr/bin/python3
"""Small SMTP server for the mailer's tests.

Offers STARTTLS or TLS from the first byte, AUTH PLAIN, LOGIN and CRAM-MD5
against one user name and password, refuses recipients whose address contains
"reject", and saves every accepted mail as <mail-dir>/<n>.eml. Each protocol
step is appended to <mail-dir>/session.log as "<peer-port> <STEP> <detail>", so
a test can tell how many connections carried its messages.

Run with Debian's interpreter (/usr/bin/python3, which has python3-aiosmtpd).
Prints "READY <port>" on standard output once it accepts connections and runs
until it receives SIGTERM or SIGINT.
"""
import argparse
import base64
import hashlib
import hmac
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword


def free_port(host):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Recorder:
    def __init__(self, mail_dir):
        self.mail_dir = mail_dir
        self.lock = threading.Lock()
        self.count = 0

    def log(self, session, step, detail=""):
        peer = session.peer[1] if session and session.peer else 0
        tls = " TLS" if session is not None and getattr(session, "quorvel_tls", False) else ""
        with self.lock:
            with open(os.path.join(self.mail_dir, "session.log"), "a", encoding="utf-8") as f:
                f.write(f"{peer} {step} {detail}{tls}\n")

    def save(self, data):
        with self.lock:
            self.count += 1
            name = os.path.join(self.mail_dir, f"{self.count}.eml")
        tmp = name + ".part"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, name)


class Handler:
    def __init__(self, recorder):
        self.recorder = recorder

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.recorder.log(session, "EHLO", hostname)
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        session.host_name = hostname
        self.recorder.log(session, "HELO", hostname)
        return "250 {}".format(server.hostname)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.recorder.log(session, "MAIL", address)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if "reject" in address.lower():
            self.recorder.log(session, "RCPT-REFUSED", address)
            return "550 5.1.1 Mailbox unavailable"
        self.recorder.log(session, "RCPT", address)
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.recorder.log(session, "DATA", ",".join(envelope.rcpt_tos))
        self.recorder.save(envelope.original_content or envelope.content)
        return "250 Message accepted for delivery"


class TestSMTP(SMTP):
    """Adds CRAM-MD5 to the built-in PLAIN and LOGIN mechanisms."""

    async def auth_CRAM__MD5(self, _, args):
        secret = self._quorvel_password.encode()
        challenge = "<{}.{}@localhost>".format(os.getpid(), os.urandom(4).hex()).encode()
        response = await self.challenge_auth(challenge, encode_to_b64=True)
        if response is MISSING or response is None:
            return AuthResult(success=False, handled=False)
        try:
            user, digest = response.decode().rsplit(" ", 1)
        except ValueError:
            return AuthResult(success=False, handled=False)
        expected = hmac.new(secret, challenge, hashlib.md5).hexdigest()
        ok = user == self._quorvel_user and hmac.compare_digest(digest, expected)
        self._quorvel_recorder.log(self.session, "AUTH", f"CRAM-MD5 {user} {'ok' if ok else 'failed'}")
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)

    def connection_made(self, transport):
        super().connection_made(transport)
        # TLS from the first byte, or the upgraded transport after STARTTLS.
        self.session.quorvel_tls = bool(transport.get_extra_info("sslcontext") or self.session.ssl)
        self._quorvel_recorder.log(self.session, "CONNECT")


class TestController(Controller):
    def __init__(self, handler, recorder, user, password, **kwargs):
        self.recorder = recorder
        self.user = user
        self.password = password
        super().__init__(handler, **kwargs)

    def factory(self):
        server = TestSMTP(self.handler, **self.SMTP_kwargs)
        server._quorvel_user = self.user
        server._quorvel_password = self.password
        server._quorvel_recorder = self.recorder
        return server


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--mail-dir", required=True)
    parser.add_argument("--cert", help="PEM certificate; enables TLS")
    parser.add_argument("--key", help="PEM private key of --cert")
    parser.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    args = parser.parse_args()

    os.makedirs(args.mail_dir, exist_ok=True)
    recorder = Recorder(args.mail_dir)
    port = args.port or free_port(args.host)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = False
        user = ""
        if isinstance(auth_data, LoginPassword):  # PLAIN and LOGIN
            user = auth_data.login.decode(errors="replace")
            ok = bool(args.user) and auth_data.login == args.user.encode() and auth_data.password == args.password.encode()
        recorder.log(session, "AUTH", f"{mechanism} {user} {'ok' if ok else 'failed'}")
        # handled=False: the server answers 235 or 535 itself.
        return AuthResult(success=ok, handled=False)

    kwargs = dict(hostname=args.host, port=port, server_hostname="localhost",
                  authenticator=authenticator, auth_require_tls=False,
                  auth_exclude_mechanism=[])
    if args.mode != "plain":
        if not args.cert or not args.key:
            parser.error("--cert and --key are needed for TLS")
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        if args.mode == "starttls":
            kwargs["tls_context"] = context
        else:
            kwargs["ssl_context"] = context

    controller = TestController(Handler(recorder), recorder, args.user, args.password, **kwargs)
    controller.start()
    print(f"READY {port}", flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
