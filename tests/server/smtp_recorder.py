"""An aiosmtpd handler for the tests: records each mail it accepts as a folder of its own in FOLDER, named by
its place in the order of arrival (000001, 000002, ...), before it answers 250:
  sender      the envelope's sender (MAIL FROM)
  recipients  the envelope's recipients (RCPT TO), one a line
  message     the message's bytes as received
  headers     its header fields as a mail reader decodes them, "Name: value" a line, a line break in a value
              written as \\r or \\n
  body        its text, decoded, its lines ending in LF as a mail reader shows them

A recipient answer-NNN@... is refused with the reply NNN, as a mail server that refuses it for now (4xx) or
for good (5xx).

python3 -m aiosmtpd -n -l 127.0.0.1:PORT -c smtp_recorder.Recorder FOLDER, with this folder on PYTHONPATH.
"""

import email
import email.policy
import os
import pathlib
import re
import tempfile


def one_line(value):
    return str(value).replace("\r", "\\r").replace("\n", "\\n")


class Recorder:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.count = sum(1 for entry in self.folder.iterdir() if not entry.name.startswith("."))

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("Recorder records into one folder")
        return cls(args[0])

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        refused = re.match(r"answer-([45][0-9][0-9])@", address)
        if refused:
            return f"{refused[1]} refused as asked"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        staging = pathlib.Path(tempfile.mkdtemp(prefix=".arriving-", dir=self.folder))
        raw = envelope.original_content
        mail = email.message_from_bytes(raw, policy=email.policy.default)
        (staging / "sender").write_text(envelope.mail_from + "\n", encoding="utf-8", errors="surrogateescape")
        (staging / "recipients").write_text("".join(f"{to}\n" for to in envelope.rcpt_tos), encoding="utf-8",
                                            errors="surrogateescape")
        (staging / "message").write_bytes(raw)
        (staging / "headers").write_text("".join(f"{name}: {one_line(value)}\n" for name, value in mail.items()),
                                          encoding="utf-8", errors="surrogateescape")
        text = mail.get_body(preferencelist=("plain",))
        body = text.get_content().replace("\r\n", "\n") if text else ""
        (staging / "body").write_text(body, encoding="utf-8", errors="surrogateescape")
        self.count += 1
        os.rename(staging, self.folder / f"{self.count:06d}")
        return "250 OK"
