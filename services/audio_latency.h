// SPDX-License-Identifier: MIT
// The `audio_output_latency` command: how long the sound of this program's
// pages waits in the sound server before it is mixed, as the server
// measures it. The web engine's own figure (AudioContext.outputLatency)
// leaves the server out; the close tone is planned that much earlier.
//
// The sound server is asked in the background and the command answers at
// once with the latest figure (add_audio_latency_command in core/backend.h,
// audio_latency_pulse.cc: it connects to the server on first use, through
// the default GLib main context). What decides is
// here, free of the server's and the system's interfaces, for the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "core/proc_stat.h"

namespace tkv {

// One process as /proc shows it.
struct ProcessEntry {
  int pid = 0;   // in our PID namespace
  int ppid = 0;  // in our PID namespace
  std::string comm;
  // Its id in each nested PID namespace, outermost first (the NSpid line of
  // /proc/<pid>/status); empty when unknown.
  std::vector<int> nspids;
};

// A web process of ours: its id here and the id it has for itself, which is
// what it tells the sound server. The two differ inside a sandbox that runs
// the web process in a PID namespace of its own.
struct WebProcess {
  int pid = 0;
  int own_pid = 0;
};

// A playback stream as the sound server lists it.
struct ServerStream {
  std::string process_id;      // application.process.id, as the client said
  std::string process_binary;  // application.process.binary
  bool corked = false;
  // What waits in the stream's buffer. The sink's latency is left out: a
  // sink mixes ahead in blocks, so it swings from nearly nothing to its
  // configured figure (40 ms for the web engine's stream), but the engine
  // feeds its stream as it plays, its buffer runs dry, and the server mixes
  // sound that arrives for a dry stream in at once (it rewinds the sink).
  // Measured under PulseAudio with a null sink: the tone left the sink at
  // the same time after the audio clock whether the sink ran at 15 ms or at
  // 40 ms, and adding the sink's figure moved it early by up to 23 ms.
  std::uint64_t latency_usec = 0;
};

// The ids of the NSpid line of /proc/<pid>/status; empty without one.
std::vector<int> parse_nspids(std::string_view status);

// The web processes among the descendants of `root`.
std::vector<WebProcess> web_processes_under(std::span<const ProcessEntry> entries, int root);

// Whether the stream was opened by one of `ours`. A stream that names the
// id of one of ours as seen here matches; one that names the id a web
// process has inside its own PID namespace matches only when that process
// runs in such a namespace and the stream names the web process binary
// (ids in namespaces are small and repeat from one sandbox to the next).
bool stream_is_ours(const ServerStream& stream, std::span<const WebProcess> ours);

// The latency of our sound: the longest among our running streams, else
// among our corked ones; nothing when no stream is ours.
struct OurLatency {
  std::optional<std::uint64_t> usec;
  std::size_t streams = 0;  // how many streams are ours
};
OurLatency our_latency(std::span<const ServerStream> streams, std::span<const WebProcess> ours);

// The command's answer: {"latency": seconds, "streams": n, "age_ms": ms}
// with a figure, {"latency": null, "reason": text} without one.
Json latency_answer(std::optional<std::uint64_t> usec, std::size_t streams, std::int64_t age_ms,
                    std::string_view reason);

}  // namespace tkv
