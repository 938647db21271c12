#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/ beside this script.

Each seed is a small, well-formed input that reaches deep into its target; libFuzzer mutates
from there. Run it again after changing an input layout (the layouts are described at the top
of each *_fuzzer.cpp) and commit the result.
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# ---- csi2_frame_fuzzer: 8 setting bytes, then grabber frames of CSI-2 long packets ----

OVERWRITE, LIMIT8, DEBUG, SECOND, SHORT, SCALAR = 1, 2, 4, 8, 16, 32


def packet(data_id, payload):
    return (b"\xb8" * 4 + struct.pack("<BHB", data_id, len(payload), 0x5A) + payload
            + b"\x00\x00")


def frame(data_id, line_bytes, lines):
    body = b"".join(
        packet(data_id, bytes((7 * i + 13 * line + 1) & 0xFF for i in range(line_bytes)))
        for line in range(lines))
    size = 64 + len(body)
    return struct.pack("<I", size) + bytes(60) + body


def settings(stream, decoder, flags, shift=0, lost=0, detection=0):
    return struct.pack("<BBBBBBH", stream, decoder, flags, shift, 64, lost, detection)


# (name, stream type, decoder type, flags, bytes per line, lines)
FRAMES = [
    ("raw8_auto", 0x00, 0x00, DEBUG, 4, 3),
    ("raw10", 0x2B, 0x00, 0, 5, 2),
    ("raw10_8bit", 0x2B, 0x2B, OVERWRITE | LIMIT8, 5, 2),
    ("raw12", 0x2C, 0x00, 0, 6, 2),
    ("raw16", 0x2E, 0x00, 0, 4, 2),
    ("raw20", 0x2F, 0x00, 0, 5, 2),
    ("raw24", 0x27, 0x00, 0, 6, 2),
    ("rgb888_short_image", 0x24, 0x00, SHORT, 6, 3),
    ("yuv422_8", 0x1E, 0x00, 0, 8, 2),
    ("yuv422_8_swapped", 0x1E, 0xFE, OVERWRITE, 8, 2),
    ("yuv422_10", 0x1F, 0x00, 0, 10, 2),
    # Lines long enough for the vector kernels, decoded by the scalar ones.
    ("raw10_scalar", 0x2B, 0x00, SCALAR, 160, 2),
    ("raw12_8bit_scalar", 0x2C, 0x00, SCALAR | LIMIT8, 192, 2),
    ("yuv422_8_scalar", 0x1E, 0x00, SCALAR, 256, 2),
]
for name, stream, decoder, flags, line_bytes, lines in FRAMES:
    write("csi2_frame_fuzzer", name,
          settings(stream, decoder, flags, lost=1) + frame(stream or 0x2A, line_bytes, lines))

# A complete detection frame, then the same frame cut in its last line.
whole = frame(0x2C, 6, 3)
write("csi2_frame_fuzzer", "raw12_then_cut_frame",
      settings(0x2C, 0x00, SECOND, shift=4, detection=len(whole)) + whole + whole[:-5])

# ---- csi2ipl_fuzzer: 13 setting bytes, then one to four grabber frames over two lives ----

AUTO, YUV422_8, RAW8, RAW10, RAW12 = 0, 1, 4, 5, 6  # indexes of "CSI2_Dataformat"
CPU, CPU_LEGACY = 0, 1
C_OVERWRITE, C_LIMIT8, C_DEBUG, C_SKIP, C_BENCHMARK, C_SIZE_CHECK = 1, 2, 4, 8, 16, 32
FIFO, NEVER_SKIPPING, LAST_OR_NEXT, FIFO_SUBSAMPLED = 0, 1, 2, 3  # how "raw_image" reads


def component_input(data_format, implementation, flags, frames, overwrite_as=0, shift=0,
                    second_life=0, unread=0, reconnect=False, fifo_size=4, viewer=False,
                    reading=FIFO, restamp=False, grabber_slots=4, detach_before_stop=False):
    sizes = [len(f) for f in frames[:-1]] + [0] * (4 - len(frames))
    lives = ((len(frames) - 1) | second_life << 2 | unread << 4 | (64 if reconnect else 0)
             | (128 if restamp else 0))
    engine = ((fifo_size - 1) | (4 if viewer else 0) | reading << 3 | (4 - grabber_slots) << 5
              | (128 if detach_before_stop else 0))
    return (struct.pack("<BBBBBB", data_format, overwrite_as, shift, implementation, flags, lives)
            + struct.pack("<3H", *sizes[:3]) + struct.pack("<B", engine) + b"".join(frames))


# 64 pixels a line: the narrowest image the pipelines take.
raw12_64 = frame(0x2C, 96, 3)
yuv_64 = frame(0x1E, 128, 3)
COMPONENT = [
    ("raw12_pipeline", component_input(RAW12, CPU, C_SIZE_CHECK, [raw12_64, raw12_64])),
    ("yuv422_8_pipeline_auto", component_input(AUTO, CPU, C_SIZE_CHECK | C_BENCHMARK, [yuv_64])),
    ("raw12_legacy_then_cut", component_input(RAW12, CPU_LEGACY, C_SIZE_CHECK | C_DEBUG,
                                              [raw12_64, raw12_64[:-40]])),
    ("raw12_limit8_shift", component_input(RAW12, CPU, C_LIMIT8, [raw12_64], shift=4)),
    ("raw10_then_larger_frame", component_input(RAW10, CPU, C_SIZE_CHECK,
                                                [frame(0x2B, 5, 2), frame(0x2B, 5, 4)])),
    ("yuv_swapped_overwrite", component_input(AUTO, CPU, C_OVERWRITE, [yuv_64], overwrite_as=10)),
    ("four_frames_new_geometry", component_input(
        AUTO, CPU, 0, [raw12_64, frame(0x2C, 96, 2), frame(0x2A, 4, 3), raw12_64])),
    ("skipped", component_input(RAW8, CPU_LEGACY, C_SKIP, [frame(0x2A, 4, 3)])),
    # Two frames left unread by the first life, dropped by the second, then a new frame.
    ("unread_at_the_stop", component_input(
        AUTO, CPU, 0, [raw12_64, frame(0x2C, 96, 2), frame(0x2C, 96, 2), raw12_64],
        second_life=1, unread=2)),
    # The input attached anew: the frames the first life read come back, and are dropped.
    ("reconnected", component_input(RAW12, CPU_LEGACY, 0, [raw12_64, raw12_64, raw12_64],
                                    second_life=1, reconnect=True, reading=LAST_OR_NEXT)),
    # Detached before the stop, holding the frame read last, and attached again after it: the
    # frames left in the grabber are dropped, the new one decoded.
    ("detached_before_the_stop", component_input(
        RAW12, CPU, 0, [raw12_64, raw12_64, raw12_64, raw12_64], second_life=1, unread=1,
        reconnect=True, detach_before_stop=True)),
    # Detached before the stop without reading, and left detached.
    ("detached_unread_for_good", component_input(
        RAW12, CPU, 0, [raw12_64, raw12_64], second_life=1, unread=1, detach_before_stop=True)),
    # A viewer holds the only image: the next frames find none free, in both lives.
    ("viewer_holds_every_image", component_input(
        RAW12, CPU, 0, [raw12_64, raw12_64, raw12_64, raw12_64], second_life=2, fifo_size=1,
        viewer=True)),
    ("subsampled_fifo_reader", component_input(
        RAW8, CPU_LEGACY, 0, [frame(0x2A, 4, 3)] * 4, second_life=2, unread=1, fifo_size=2,
        viewer=True, reading=FIFO_SUBSAMPLED)),
    ("never_skipping_reader", component_input(RAW12, CPU, C_SKIP, [raw12_64] * 2,
                                              second_life=1, reading=NEVER_SKIPPING)),
    # The grabber numbers each life's frames from 1: the new frame takes the slot of the old
    # frame with its stamps, and the slot's new place shows it new.
    ("stamps_restarted", component_input(
        RAW12, CPU, 0, [frame(0x2C, 96, 2), frame(0x2C, 96, 2), raw12_64], second_life=1,
        restamp=True, grabber_slots=2)),
    # One slot: nothing tells the first new frame from the old one with its stamps.
    ("stamps_restarted_one_slot", component_input(
        RAW12, CPU, 0, [frame(0x2C, 96, 2), raw12_64, raw12_64], second_life=2, restamp=True,
        grabber_slots=1)),
]
for name, data in COMPONENT:
    write("csi2ipl_fuzzer", name, data)

# ---- io_elt_record_fuzzer: 3 setting bytes, then two element records ----

INTEGER8, INTEGER32, TEXT, IPL_IMAGE = 0x100000, 0x2, 0x8, 0x20
DURV_IMAGE, MATRIX, TRIANGLES, AUDIO = 0x40, 0x100, 0x800, 0x20000
VECTOR = 1 << 63


def record(code, buffer_size, vector_size, payload, unit=b"", name=b"", version=102):
    def text(value):
        if not value:
            return struct.pack("<i", 0)
        return struct.pack("<i", len(value)) + value + b"\x00"

    head = struct.pack("<Iiiq", version, buffer_size, vector_size, 1000)
    if version > 100:
        head += struct.pack("<q", 2000)
    return (head + struct.pack("<Q", code) + text(unit) + text(name)
            + struct.pack("<qiiii", 25, 3, 11, -12, 13) + payload)


def record_pair(first, second, plain_buffer=16):
    return struct.pack("<BH", plain_buffer, len(first)) + first + second


integers = record(INTEGER32 | VECTOR, 8, 3, struct.pack("<3i", 1, -2, 3), b"m", b"distance")
bytes8 = record(INTEGER8 | VECTOR, 8, 5, bytes(range(5)))
text = record(TEXT | VECTOR, 16, 4, b"abcd")
old = record(0x200000, 2, 2, struct.pack("<2h", -300, 300), b"hz", version=100)
# An image header with a region of interest (pointers only mark presence) and 8 pixel bytes.
header = bytearray(144)
struct.pack_into("<ii", header, 0, 144, 0)
struct.pack_into("<ii", header, 40, 4, 2)
struct.pack_into("<Q", header, 48, 1)
struct.pack_into("<i", header, 80, 8)
struct.pack_into("<Q", header, 88, 1)
image = record(IPL_IMAGE, 12, 1, bytes(header) + struct.pack("<5i", 0, 0, 0, 4, 2) + bytes(8))

# Header kinds: the pointer fields only mark a part as present.
PRESENT = struct.pack("<Q", 1)
# DURVImage 2x2, 4 data bytes.
durv_image = record(DURV_IMAGE, 6, 1, struct.pack("<iiii", 2, 2, 4, 4) + bytes(16) + PRESENT
                    + bytes(8) + bytes(range(4)))
# Matrix 2 x 1 with both parts.
matrix = record(MATRIX | VECTOR, 3, 0, bytes(8) + struct.pack("<ii", 2, 1) + PRESENT * 2
                + bytes(8) + struct.pack("<4d", 1.5, -2, 0.25, 8))
# Audio signal of 6 sample bytes.
audio = record(AUDIO, 8, 1, struct.pack("<iiiI", 44100, 2, 16, 6) + PRESENT + bytes(range(6)))
# Two triangles, the first and third array present.
triangles = record(TRIANGLES | VECTOR, 3, 2, bytes(8) + PRESENT + bytes(16) + bytes(8) + PRESENT
                   + bytes(range(32)) + bytes(range(32)))

write("io_elt_record_fuzzer", "integers_then_bytes", record_pair(integers, bytes8))
write("io_elt_record_fuzzer", "durv_image_then_image", record_pair(durv_image, durv_image))
write("io_elt_record_fuzzer", "matrix_then_matrix", record_pair(matrix, matrix))
write("io_elt_record_fuzzer", "audio_then_bytes", record_pair(audio, bytes8))
write("io_elt_record_fuzzer", "triangles_then_triangles", record_pair(triangles, triangles))
write("io_elt_record_fuzzer", "text_then_text", record_pair(text, text, 4))
write("io_elt_record_fuzzer", "version_100", record_pair(old, old))
write("io_elt_record_fuzzer", "image_then_image", record_pair(image, image))

# ---- property_text_fuzzer: selection byte, flags byte, value list, zero byte, value ----

STARTED, READ_ONLY, CHANGEABLE_WHILE_RUNNING = 1, 2, 4
NOT_MUTABLE, READABLE_FILE, FOLDER = 8, 16, 32
PROPERTIES = [
    ("select_by_text", 1, 0, b"RAW8|RAW10|RAW12\x00RAW12"),
    ("enum_form", 2, 0, b"a|b\x003|1|x|y|z"),
    ("selection_outside", 0x7F, 0, b"a||c\x002|5|p|q"),
    ("number", 1, 0, b"0|1\x00-17"),
    ("float", 0, 0, b"x\x002.5e3"),
    ("started", 0, STARTED, b"a|b\x00b"),
    ("started_changeable", 0, STARTED | CHANGEABLE_WHILE_RUNNING, b"a|b\x001"),
    ("read_only", 1, READ_ONLY, b"a|b\x00a"),
    ("not_mutable", 0, NOT_MUTABLE, b"a|b\x00b"),
    ("readable_file", 0, READABLE_FILE, b"x\x00/no/such/file"),
    ("folder", 0, FOLDER, b"x\x00/tmp"),
]
for name, selection, flags, texts in PROPERTIES:
    write("property_text_fuzzer", name, bytes([selection, flags]) + texts)

# ---- text_conversion_fuzzer: converter byte, then the text ----

write("text_conversion_fuzzer", "ascii", b"\x00" + b"frame_00001.pgm")
write("text_conversion_fuzzer", "multibyte", b"\x01" + "é€😀".encode("utf-8"))
write("text_conversion_fuzzer", "utf16", b"\x01" + "é€😀".encode("utf-16-le"))
write("text_conversion_fuzzer", "wide", b"\x03" + "é€😀".encode("utf-32-le"))
write("text_conversion_fuzzer", "latin1", b"\x04" + "café".encode("latin-1"))
write("text_conversion_fuzzer", "named_latin1",
      b"\x00" + b"ISO-8859-1\x00" + "café".encode("latin-1"))
write("text_conversion_fuzzer", "named_unknown", b"\x00" + b"NO-SUCH-CODESET\x00text")
