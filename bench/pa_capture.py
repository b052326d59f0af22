#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Records a PulseAudio source and plays reference tones of known start time,
# for bench/tone-onset.js. Speaks to the server through libpulse-simple.
#
#   pa_capture.py SERVER SOURCE SINK RAWFILE
#
# Writes the recording to RAWFILE (s16le, mono, 48 kHz) and prints on
# standard output:
#   S <frames> <t>   after each read: the last frame recorded so far was
#                    captured at wall-clock time t (seconds since the epoch)
#   R <t>            a reference tone starts leaving the sink at time t
# A line "ref" on standard input plays one reference tone: the close tone's
# envelope (880 Hz; 0.0001, linear to 0.25 at 10 ms, exponential to 0.0001
# at 170 ms, 180 ms long). End of input ends the recording.
import ctypes
import math
import struct
import sys
import threading
import time

RATE = 48000
CHUNK = 240  # 5 ms of silence per write
PA_STREAM_PLAYBACK = 1
PA_STREAM_RECORD = 2
PA_SAMPLE_S16LE = 3


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class BufferAttr(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint32) for n in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]


pa = ctypes.CDLL("libpulse-simple.so.0")
pa.pa_simple_new.restype = ctypes.c_void_p
pa.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                             ctypes.POINTER(SampleSpec), ctypes.c_void_p, ctypes.POINTER(BufferAttr),
                             ctypes.POINTER(ctypes.c_int)]
pa.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
pa.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
pa.pa_simple_get_latency.restype = ctypes.c_uint64
pa.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
pa.pa_simple_free.argtypes = [ctypes.c_void_p]

NONE = 0xFFFFFFFF


def connect(server, direction, device, name):
    sample_format = SampleSpec(PA_SAMPLE_S16LE, RATE, 1)
    nbytes = CHUNK * 2
    # Buffers of 100 ms (recording) and 200 ms (playback) ride out a busy
    # machine; the latencies the server reports account for them. They are
    # long on purpose: the sink runs at the shortest latency its streams ask
    # for, and the one measured must be the one the program's stream asks.
    if direction == PA_STREAM_RECORD:
        attr = BufferAttr(NONE, NONE, NONE, NONE, 20 * nbytes)
    else:
        attr = BufferAttr(NONE, 40 * nbytes, NONE, nbytes, NONE)
    err = ctypes.c_int(0)
    s = pa.pa_simple_new(server.encode(), b"tkv-bench", direction, device.encode(), name.encode(),
                         ctypes.byref(sample_format), None, ctypes.byref(attr), ctypes.byref(err))
    if not s:
        sys.exit(f"pa_capture: cannot connect to {device}: error {err.value}")
    return s


def tone():
    frames = []
    for i in range(int(0.18 * RATE)):
        t = i / RATE
        if t < 0.01:
            g = 0.0001 + (0.25 - 0.0001) * t / 0.01
        elif t < 0.17:
            g = 0.25 * (0.0001 / 0.25) ** ((t - 0.01) / 0.16)
        else:
            g = 0.0001
        frames.append(int(32767 * g * math.sin(2 * math.pi * 880 * t)))
    return struct.pack(f"<{len(frames)}h", *frames)


def main():
    server, source, sink, raw = sys.argv[1:5]
    rec = connect(server, PA_STREAM_RECORD, source, "recorder")
    play = connect(server, PA_STREAM_PLAYBACK, sink, "reference")
    out_lock = threading.Lock()
    stop = threading.Event()
    wanted = threading.Event()

    def say(line):
        with out_lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    def record():
        buf = ctypes.create_string_buffer(CHUNK * 2)
        err = ctypes.c_int(0)
        frames = 0
        with open(raw, "wb") as f:
            while not stop.is_set():
                if pa.pa_simple_read(rec, buf, CHUNK * 2, ctypes.byref(err)) < 0:
                    break
                now = time.time()
                lat = pa.pa_simple_get_latency(rec, ctypes.byref(err))
                frames += CHUNK
                f.write(buf.raw)
                say(f"S {frames} {now - lat / 1e6:.6f}")

    def playback():
        silence = bytes(CHUNK * 2)
        blip = tone()
        err = ctypes.c_int(0)
        while not stop.is_set():
            if wanted.is_set():
                wanted.clear()
                now = time.time()
                lat = pa.pa_simple_get_latency(play, ctypes.byref(err))
                say(f"R {now + lat / 1e6:.6f}")
                pa.pa_simple_write(play, blip, len(blip), ctypes.byref(err))
            else:
                # Blocks while the stream's buffer is full: paces the
                # silence in real time.
                pa.pa_simple_write(play, silence, len(silence), ctypes.byref(err))

    threads = [threading.Thread(target=record), threading.Thread(target=playback)]
    for th in threads:
        th.start()
    for line in sys.stdin:
        if line.strip() == "ref":
            wanted.set()
    stop.set()
    for th in threads:
        th.join()
    pa.pa_simple_free(rec)
    pa.pa_simple_free(play)


if __name__ == "__main__":
    main()
