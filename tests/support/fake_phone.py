#!/usr/bin/env python3
"""A stand-in for the companion phone, written only from the wire format.

Frames are a big-endian 32-bit header length, a big-endian 32-bit payload length, the header
JSON (1 to 16384 bytes) and the payload (at most 1048576 bytes), over TLS. The phone trusts
exactly the certificate it is given (as the real one trusts the certificate from the QR code)
and checks that it names the address it connects to.

Library part: `encode_frame`, `FrameReader`, `Frame`, `PhoneConnection` (TLS) and
`RawConnection` (plain TCP, for bytes that are not TLS), usable from any Python test.

Command-line part: `fake_phone.py drive` reads one JSON command per line on stdin and answers
each with one JSON line on stdout, so a C++ test can hold several connections open and drive
them step by step. Every command names its connection with "conn". Answers carry "ok"; a
failed command has "error". Commands are registered in `COMMANDS` with `@command("name")`;
other modules add their own by importing this one and decorating functions, and are loaded
with `--extension MODULE` (a module name, found next to this file or on the path).

File transfer, both sides, as the phone does it (stop-and-wait, one chunk in flight, SHA-256
of the bytes): `PhoneConnection.send_file` offers a file and sends it in acknowledged chunks,
`PhoneConnection.receive_file` answers an offer and stores the chunks; the commands
"sendFile" and "receiveFile" drive them.

`fake_phone.py pair --port N --certificate FILE --token T` pairs once and prints the reply.
"""

import argparse
import base64
import hashlib
import importlib
import json
import os
import socket
import ssl
import struct
import sys
import time
import uuid

MAX_HEADER_LENGTH = 16384
MAX_PAYLOAD_LENGTH = 1048576
PREFIX = struct.Struct(">II")
CHUNK_SIZE = 262144


class FrameError(Exception):
    """The byte stream breaks the frame format."""


class Closed(Exception):
    """The other side closed the connection."""


class Frame:
    def __init__(self, header, payload=b""):
        self.header = header
        self.payload = payload

    @property
    def type(self):
        return self.header.get("type")

    @property
    def id(self):
        return self.header.get("id")

    def body(self):
        return json.loads(self.payload.decode("utf-8"))

    def to_json(self):
        out = {"header": self.header, "payloadBase64": base64.b64encode(self.payload).decode("ascii")}
        try:
            out["payloadText"] = self.payload.decode("utf-8")
        except UnicodeDecodeError:
            pass
        return out


def new_id():
    return str(uuid.uuid4()).upper()


def make_header(type, id=None, transfer_id=None, sequence=None):
    header = {"version": 1, "id": id or new_id(), "type": type}
    if transfer_id is not None:
        header["transferId"] = transfer_id
    if sequence is not None:
        header["sequence"] = sequence
    return header


def encode_frame(header, payload=b""):
    """Encodes without checking limits, so tests can also send frames that break them."""
    header_bytes = json.dumps(header, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    return PREFIX.pack(len(header_bytes), len(payload)) + header_bytes + payload


class FrameReader:
    """Incremental decoder: feed bytes in pieces of any size, get the completed frames."""

    def __init__(self):
        self.buffer = bytearray()

    def feed(self, data):
        self.buffer += data
        frames = []
        while len(self.buffer) >= PREFIX.size:
            header_length, payload_length = PREFIX.unpack_from(self.buffer)
            if not 1 <= header_length <= MAX_HEADER_LENGTH or payload_length > MAX_PAYLOAD_LENGTH:
                raise FrameError("invalid lengths %d/%d" % (header_length, payload_length))
            end = PREFIX.size + header_length + payload_length
            if len(self.buffer) < end:
                break
            header = json.loads(bytes(self.buffer[PREFIX.size:PREFIX.size + header_length]).decode("utf-8"))
            if not isinstance(header, dict) or header.get("version") != 1:
                raise FrameError("invalid header %r" % (header,))
            frames.append(Frame(header, bytes(self.buffer[PREFIX.size + header_length:end])))
            del self.buffer[:end]
        return frames


class RawConnection:
    """A plain TCP connection to the server: bytes go out exactly as given."""

    def __init__(self, host, port, timeout=10.0):
        self.sock = socket.create_connection((host, port), timeout=timeout)

    def send_raw(self, data):
        self.sock.sendall(data)

    def read_some(self, timeout):
        """Bytes that arrived within the timeout; b"" once closed. Raises TimeoutError."""
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(65536)
        except (socket.timeout, ssl.SSLWantReadError):
            raise TimeoutError("nothing arrived within %.1f s" % timeout)
        except (ssl.SSLError, OSError):
            return b""  # reset or broken TLS: closed as well

    def wait_closed(self, timeout):
        """Reads until the server closes; returns everything it sent before."""
        deadline = time.monotonic() + timeout
        received = b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("still open after %.1f s" % timeout)
            data = self.read_some(left)
            if not data:
                return received
            received += data

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class PhoneConnection(RawConnection):
    """A TLS connection that trusts only the given certificate (PEM text)."""

    def __init__(self, host, port, certificate_pem, timeout=10.0):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_verify_locations(cadata=certificate_pem)
        context.check_hostname = True
        raw = socket.create_connection((host, port), timeout=timeout)
        try:
            self.sock = context.wrap_socket(raw, server_hostname=host)
        except BaseException:
            raw.close()
            raise
        self.reader = FrameReader()
        self.frames = []

    def send_frame(self, type, payload=b"", id=None, transfer_id=None, sequence=None):
        header = make_header(type, id, transfer_id, sequence)
        self.send_raw(encode_frame(header, payload))
        return header["id"]

    def receive_frame(self, timeout=10.0):
        """The next frame, or raises Closed when the server closed first."""
        deadline = time.monotonic() + timeout
        while not self.frames:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no frame within %.1f s" % timeout)
            data = self.read_some(left)
            if not data:
                raise Closed()
            self.frames.extend(self.reader.feed(data))
        return self.frames.pop(0)

    def pair(self, token, id=None, timeout=10.0):
        request_id = self.send_frame("pair.request", json.dumps({"token": token}).encode("utf-8"), id=id)
        reply = self.receive_frame(timeout)
        if reply.type != "pair.response" or reply.id != request_id or reply.body() != {"paired": True}:
            raise FrameError("unexpected reply %r" % (reply.to_json(),))
        return reply

    def expect(self, types, id, timeout):
        """The next frame, which must be one of `types` under `id`; raises FrameError otherwise."""
        frame = self.receive_frame(timeout)
        if frame.type not in types or frame.id != id:
            raise FrameError("expected %s for %s, got %r" % ("/".join(types), id, frame.to_json()))
        return frame

    def send_file(self, name, data, purpose=None, request_id=None, id=None, chunk_size=CHUNK_SIZE, timeout=10.0,
                  then=None):
        """Offers `data` as file `name` and sends it; returns what the computer answered.

        With `then` (a list of headers with their payloads, as `make_header` and `encode_frame`
        take them), those frames go out in the same write as "file.finish", right behind it, and
        the computer's answers are left for the caller to read."""
        offer = {"name": name, "size": len(data)}
        if purpose is not None:
            offer["purpose"] = purpose
        if request_id is not None:
            offer["requestId"] = request_id
        id = self.send_frame("file.offer", json.dumps(offer).encode("utf-8"), id=id)
        ready = self.expect(("file.ready", "file.cancel"), id, timeout)
        if ready.type == "file.cancel" or not ready.body().get("ok"):
            return {"id": id, "answer": ready}
        digest = hashlib.sha256()
        for sequence, start in enumerate(range(0, len(data), chunk_size)):
            chunk = data[start:start + chunk_size]
            digest.update(chunk)
            self.send_frame("file.chunk", chunk, id=id, transfer_id=id, sequence=sequence)
            ack = self.expect(("file.chunk.ack", "file.cancel"), id, timeout)
            if ack.type == "file.cancel":
                return {"id": id, "answer": ack}
            if ack.header.get("transferId") != id or ack.header.get("sequence") != sequence or ack.payload:
                raise FrameError("bad acknowledgement %r" % (ack.to_json(),))
        finish = {"size": len(data), "sha256": digest.hexdigest()}
        finish_frame = encode_frame(make_header("file.finish", id), json.dumps(finish).encode("utf-8"))
        if then is not None:
            self.send_raw(finish_frame + b"".join(encode_frame(header, payload) for header, payload in then))
            return {"id": id, "sha256": finish["sha256"]}
        self.send_raw(finish_frame)
        result = self.expect(("file.result", "file.cancel"), id, timeout)
        return {"id": id, "answer": result, "sha256": finish["sha256"]}

    def receive_file(self, accept=True, timeout=10.0):
        """Waits for an offer and, if accepted, receives the file and checks size and digest.

        Returns the offer and the bytes, and under "matched" whether size and digest matched the
        finish record (also the "ok" of the "file.result" it sent). Not "ok": the command's
        answer uses that key for the command itself."""
        offer = self.receive_frame(timeout)
        if offer.type != "file.offer":
            raise FrameError("expected file.offer, got %r" % (offer.to_json(),))
        id = offer.id
        self.send_frame("file.ready", json.dumps({"ok": accept}).encode("utf-8"), id=id)
        if not accept:
            return {"id": id, "offer": offer.body()}
        data = bytearray()
        digest = hashlib.sha256()
        while True:
            frame = self.expect(("file.chunk", "file.finish", "file.cancel"), id, timeout)
            if frame.type == "file.cancel":
                return {"id": id, "offer": offer.body(), "cancelled": True}
            if frame.type == "file.finish":
                break
            digest.update(frame.payload)
            data += frame.payload
            self.send_frame("file.chunk.ack", id=id, transfer_id=id, sequence=frame.header.get("sequence"))
        finish = frame.body()
        ok = finish.get("size") == len(data) and finish.get("sha256") == digest.hexdigest()
        self.send_frame("file.result", json.dumps({"ok": ok}).encode("utf-8"), id=id)
        return {"id": id, "offer": offer.body(), "finish": finish, "data": bytes(data),
                "sha256": digest.hexdigest(), "matched": ok}

    def wait_closed(self, timeout):
        """Waits for the server to close; the frames it sent before, decoded."""
        received = super().wait_closed(timeout)
        frames = self.frames + self.reader.feed(received)
        self.frames = []
        return frames


# Command-line part -----------------------------------------------------------------------

COMMANDS = {}


def command(name):
    def register(function):
        COMMANDS[name] = function
        return function
    return register


class Driver:
    """State shared by the commands: the open connections by name."""

    def __init__(self):
        self.connections = {}

    def connection(self, request):
        name = request.get("conn", "phone")
        if name not in self.connections:
            raise KeyError("no connection %r" % name)
        return self.connections[name]


def payload_of(request):
    if "payloadBase64" in request:
        return base64.b64decode(request["payloadBase64"])
    if "payloadJson" in request:
        return json.dumps(request["payloadJson"], separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    return request.get("payload", "").encode("utf-8")


def frame_of(request):
    """A frame described as the "send" command takes it: "type", optional "id", "transferId",
    "sequence", and the payload."""
    header = make_header(request["type"], request.get("id"), request.get("transferId"), request.get("sequence"))
    return header, payload_of(request)


@command("connect")
def connect_command(driver, request):
    name = request.get("conn", "phone")
    host = request.get("host", "127.0.0.1")
    timeout = request.get("timeout", 10.0)
    if request.get("raw"):
        driver.connections[name] = RawConnection(host, request["port"], timeout)
    else:
        driver.connections[name] = PhoneConnection(host, request["port"], request["certificate"], timeout)
    return {}


@command("send")
def send_command(driver, request):
    connection = driver.connection(request)
    header, payload = frame_of(request)
    connection.send_raw(encode_frame(header, payload))
    return {"id": header["id"]}


@command("sendRaw")
def send_raw_command(driver, request):
    """Bytes given in base64, optionally repeated; the bytes of the file at `path`; or
    `junkSize` random bytes."""
    connection = driver.connection(request)
    if "junkSize" in request:
        data = os.urandom(request["junkSize"])
    elif "path" in request:
        with open(request["path"], "rb") as file:
            data = file.read()
    else:
        data = base64.b64decode(request["base64"]) * request.get("repeat", 1)
    try:
        connection.send_raw(data)
    except (BrokenPipeError, ConnectionResetError, ssl.SSLError) as error:
        return {"sentAll": False, "closed": True, "reason": str(error)}
    return {"sentAll": True}


@command("pair")
def pair_command(driver, request):
    connection = driver.connection(request)
    try:
        reply = connection.pair(request["token"], request.get("id"), request.get("timeout", 10.0))
    except Closed:
        return {"closed": True}
    return {"frame": reply.to_json()}


@command("receive")
def receive_command(driver, request):
    connection = driver.connection(request)
    try:
        return {"frame": connection.receive_frame(request.get("timeout", 10.0)).to_json()}
    except Closed:
        return {"closed": True}


@command("waitClosed")
def wait_closed_command(driver, request):
    frames = driver.connection(request).wait_closed(request.get("timeout", 10.0))
    if isinstance(frames, bytes):
        return {"closed": True, "bytes": len(frames)}
    return {"closed": True, "frames": [frame.to_json() for frame in frames]}


@command("close")
def close_command(driver, request):
    driver.connection(request).close()
    del driver.connections[request.get("conn", "phone")]
    return {}


@command("sendFile")
def send_file_command(driver, request):
    """Sends the file at "path" (or the payload) as "name"; answers with the computer's last
    frame. With "then" (a list of frames as "send" takes them), those follow the finish in
    one write and the command answers at once, leaving the computer's answers to "receive"."""
    if "path" in request:
        with open(request["path"], "rb") as file:
            data = file.read()
    else:
        data = payload_of(request)
    then = [frame_of(frame) for frame in request["then"]] if "then" in request else None
    outcome = driver.connection(request).send_file(
        request["name"], data, request.get("purpose"), request.get("requestId"), request.get("id"),
        request.get("chunkSize", CHUNK_SIZE), request.get("timeout", 10.0), then)
    if "answer" in outcome:
        outcome["answer"] = outcome["answer"].to_json()
    return outcome


@command("receiveFile")
def receive_file_command(driver, request):
    """Receives one offered file (refuses it with "accept": false) and writes it to "path"."""
    outcome = driver.connection(request).receive_file(request.get("accept", True), request.get("timeout", 10.0))
    data = outcome.pop("data", None)
    if data is not None and "path" in request:
        with open(request["path"], "wb") as file:
            file.write(data)
    if data is not None:
        outcome["size"] = len(data)
    return outcome


# Companion messages ----------------------------------------------------------------------
# Clipboard text travels as bare UTF-8 in "clipboard.text" and is answered by "clipboard.ack"
# {"ok": bool} under the same id; "clipboard.request" (empty) asks for the other side's
# clipboard; "screen.request" (empty) asks for a screenshot, answered by a "screenshot" file
# whose offer carries the request's id as "requestId", or by "screen.error" {"message"}.


@command("pushClipboard")
def push_clipboard_command(driver, request):
    """Sends clipboard text (or raw payload bytes) and waits for the computer's acknowledgement."""
    connection = driver.connection(request)
    id = connection.send_frame("clipboard.text", payload_of(request), id=request.get("id"))
    ack = connection.expect(("clipboard.ack",), id, request.get("timeout", 10.0))
    return {"id": id, "ack": ack.body(), "frame": ack.to_json()}


@command("answerClipboardRequest")
def answer_clipboard_request_command(driver, request):
    """Waits for "clipboard.request", answers with the text and returns the acknowledgement."""
    connection = driver.connection(request)
    timeout = request.get("timeout", 10.0)
    asked = connection.receive_frame(timeout)
    if asked.type != "clipboard.request" or asked.payload:
        raise FrameError("expected an empty clipboard.request, got %r" % (asked.to_json(),))
    id = connection.send_frame("clipboard.text", payload_of(request))
    ack = connection.expect(("clipboard.ack",), id, timeout)
    return {"requestId": asked.id, "id": id, "ack": ack.body()}


@command("receiveClipboard")
def receive_clipboard_command(driver, request):
    """Waits for "clipboard.text" and acknowledges it with "ack" (default true; null sends none)."""
    connection = driver.connection(request)
    frame = connection.receive_frame(request.get("timeout", 10.0))
    if frame.type != "clipboard.text":
        raise FrameError("expected clipboard.text, got %r" % (frame.to_json(),))
    ok = request.get("ack", True)
    if ok is not None:
        connection.send_frame("clipboard.ack", json.dumps({"ok": ok}).encode("utf-8"), id=frame.id)
    return {"id": frame.id, "frame": frame.to_json()}


@command("answerScreenRequest")
def answer_screen_request_command(driver, request):
    """Waits for "screen.request" and answers it: with the file at "path" (or the payload) as a
    "screenshot" transfer, or with "screen.error" when "error" is given."""
    connection = driver.connection(request)
    timeout = request.get("timeout", 10.0)
    asked = connection.receive_frame(timeout)
    if asked.type != "screen.request" or asked.payload:
        raise FrameError("expected an empty screen.request, got %r" % (asked.to_json(),))
    if "error" in request:
        body = json.dumps({"message": request["error"]}, ensure_ascii=False).encode("utf-8")
        connection.send_frame("screen.error", body, id=asked.id)
        return {"requestId": asked.id}
    if "path" in request:
        with open(request["path"], "rb") as file:
            data = file.read()
    else:
        data = payload_of(request)
    outcome = connection.send_file(request.get("name", "screenshot.png"), data, "screenshot", asked.id,
                                   chunk_size=request.get("chunkSize", CHUNK_SIZE), timeout=timeout)
    outcome["answer"] = outcome["answer"].to_json()
    outcome["requestId"] = asked.id
    return outcome


@command("requestScreen")
def request_screen_command(driver, request):
    """Asks the computer for a screenshot; returns its "screen.error" message or receives the
    file (written to "path" when given)."""
    connection = driver.connection(request)
    timeout = request.get("timeout", 10.0)
    id = connection.send_frame("screen.request", id=request.get("id"))
    first = connection.receive_frame(timeout)
    if first.type == "screen.error":
        if first.id != id:
            raise FrameError("screen.error under another id: %r" % (first.to_json(),))
        return {"id": id, "error": first.body().get("message")}
    connection.frames.insert(0, first)
    outcome = connection.receive_file(True, timeout)
    data = outcome.pop("data", None)
    if data is not None:
        outcome["size"] = len(data)
        if "path" in request:
            with open(request["path"], "wb") as file:
                file.write(data)
    outcome["requestedId"] = id
    return outcome


# Transfers left in flight: the phone stops answering after the first chunk, as one does
# whose program is busy or gone, so the computer still waits when the test ends it.


@command("sendFileStart")
def send_file_start_command(driver, request):
    """Offers the payload as "name" and sends its first chunk; returns once that is acknowledged."""
    connection = driver.connection(request)
    data = payload_of(request)
    timeout = request.get("timeout", 10.0)
    offer = {"name": request["name"], "size": len(data)}
    if "purpose" in request:
        offer["purpose"] = request["purpose"]
    id = connection.send_frame("file.offer", json.dumps(offer).encode("utf-8"))
    ready = connection.expect(("file.ready",), id, timeout)
    if not ready.body().get("ok"):
        raise FrameError("offer refused: %r" % (ready.to_json(),))
    chunk_size = request.get("chunkSize", CHUNK_SIZE)
    connection.send_frame("file.chunk", data[:chunk_size], id=id, transfer_id=id, sequence=0)
    connection.expect(("file.chunk.ack",), id, timeout)
    return {"id": id}


@command("requestScreenStart")
def request_screen_start_command(driver, request):
    """Asks for a screenshot, accepts its offer and takes the first chunk without acknowledging it."""
    connection = driver.connection(request)
    timeout = request.get("timeout", 10.0)
    connection.send_frame("screen.request")
    offer = connection.receive_frame(timeout)
    if offer.type != "file.offer":
        raise FrameError("expected file.offer, got %r" % (offer.to_json(),))
    connection.send_frame("file.ready", json.dumps({"ok": True}).encode("utf-8"), id=offer.id)
    chunk = connection.expect(("file.chunk",), offer.id, timeout)
    return {"id": offer.id, "offer": offer.body(), "chunkSize": len(chunk.payload)}


def answer(driver, line):
    try:
        request = json.loads(line)
        handler = COMMANDS[request["cmd"]]
        result = handler(driver, request)
        result["ok"] = True
    except Exception as error:  # every failure goes back to the test as an answer
        result = {"ok": False, "error": "%s: %s" % (type(error).__name__, error)}
    return result


def drive(extensions):
    for name in extensions:
        importlib.import_module(name)
    driver = Driver()
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        if json.loads(line).get("cmd") == "quit":
            break
        sys.stdout.write(json.dumps(answer(driver, line)) + "\n")
        sys.stdout.flush()
    for connection in driver.connections.values():
        connection.close()


def pair_once(arguments):
    with open(arguments.certificate, encoding="utf-8") as file:
        certificate = file.read()
    connection = PhoneConnection(arguments.host, arguments.port, certificate)
    reply = connection.pair(arguments.token)
    print(json.dumps(reply.to_json()))
    connection.close()


def main():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    # Extensions import this file as "fake_phone"; they must find these very commands.
    sys.modules.setdefault("fake_phone", sys.modules[__name__])
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    drive_parser = sub.add_parser("drive", help="JSON commands on stdin, one answer per line")
    drive_parser.add_argument("--extension", action="append", default=[], help="module that adds commands")
    pair_parser = sub.add_parser("pair", help="pair once and print the reply")
    pair_parser.add_argument("--host", default="127.0.0.1")
    pair_parser.add_argument("--port", type=int, required=True)
    pair_parser.add_argument("--certificate", required=True, help="PEM file of the expected certificate")
    pair_parser.add_argument("--token", required=True)
    arguments = parser.parse_args()
    if arguments.mode == "drive":
        drive(arguments.extension)
    else:
        pair_once(arguments)


if __name__ == "__main__":
    main()
