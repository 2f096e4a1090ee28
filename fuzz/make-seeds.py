#!/usr/bin/env python3
"""Writes the seeds that byte mutation would not build: deep nests and long runs, at the sizes
that crashed the framework's recursive XML reader (100,000 levels) and made a comment check take
seconds (512 KiB of "<!--" closed once). The files it writes are committed; run it from anywhere."""
import pathlib
import struct

corpus = pathlib.Path(__file__).resolve().parent / "corpus"


def state(text):
    # As copyXmlToBinary writes it: the length counts the text, and a zero byte follows.
    data = text.encode()
    return b"VC2!" + struct.pack("<I", len(data)) + data + b"\0"


def write(name, data):
    (corpus / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def balanced(depth):
    return "<a>" * depth + "x" + "</a>" * depth


write("settings_file/deep-nesting", "<PROPERTIES>" + "<a>" * 100_000)
head, tail = '<PROPERTIES><VALUE name="theme" val="2"/>', "--></PROPERTIES>"
write("settings_file/comment-run", head + "<!--" * ((512 * 1024 - len(head) - len(tail)) // 4) + tail)
write("settings_file/nested-value", '<PROPERTIES><VALUE name="note">' + balanced(1000) + "</VALUE></PROPERTIES>")

lumo = '<LUMO talkback="0" obsPort="0">'
write("plugin_state/deep-nesting", state(lumo + "<a>" * 100_000))
write("plugin_state/nested-elements", state(lumo + '<PARAM id="program" value="0.0"/>' + balanced(1000) + "</LUMO>"))

# Just under the buffer's 16384 bytes, so the parser gets every line; the first byte makes the reads 521 bytes.
request = "AGET /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\n{}\r\n"
origin = "Origin: http://127.0.0.1:47100\r\n"
write("http_request/many-header-lines", request.format(origin * ((16_300 - len(request)) // len(origin))))
write("http_request/long-query", request.replace("/obs", "/obs?vu=1" + "&ring=0" * 2_300).format(""))
