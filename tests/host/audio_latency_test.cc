// SPDX-License-Identifier: MIT
// Which of the sound server's streams are ours, and the latency reported for
// them: the process ids in /proc status, the web processes under the host, the match by process
// id inside and outside a PID namespace, and the answer.
#include "services/audio_latency.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tkv {
namespace {

TEST(AudioLatency, NamespaceIdsFromStatus) {
  EXPECT_EQ(parse_nspids("Name:\tx\nPid:\t4242\nNSpid:\t4242\t3\nNSpgid:\t1\n"),
            (std::vector<int>{4242, 3}));
  EXPECT_EQ(parse_nspids("Name:\tx\nNSpid:\t4242\n"), (std::vector<int>{4242}));
  EXPECT_TRUE(parse_nspids("Name:\tx\nPid:\t4242\n").empty());  // an old kernel
  EXPECT_TRUE(parse_nspids("NSpid:\t4242\tz\n").empty());
}

// The host 100 with its network process, a web process straight under it,
// one under a sandbox launcher in a PID namespace of its own, and processes
// that are not ours (a web process of another program among them).
const std::vector<ProcessEntry> kTable = {
    {1, 0, "init", {1}},
    {100, 1, "tickvane", {100}},
    {101, 100, "WebKitNetworkPr", {101}},
    {102, 100, "WebKitWebProces", {102}},
    {103, 100, "bwrap", {103}},
    {104, 103, "bwrap", {104, 1}},
    {105, 104, "WebKitWebProces", {105, 2}},
    {200, 1, "other", {200}},
    {201, 200, "WebKitWebProces", {201}},
    {202, 200, "bwrap", {202}},
    {203, 202, "WebKitWebProces", {203, 2}},
};

TEST(AudioLatency, WebProcessesAreTheHostsDescendantsOnly) {
  auto found = web_processes_under(kTable, 100);
  std::ranges::sort(found, {}, &WebProcess::pid);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].pid, 102);
  EXPECT_EQ(found[0].own_pid, 102);
  EXPECT_EQ(found[1].pid, 105);
  EXPECT_EQ(found[1].own_pid, 2);
  // A loop in a table read while ids were reused ends the walk.
  const std::vector<ProcessEntry> loop = {{300, 301, "a", {}}, {301, 300, "WebKitWebProces", {}}};
  EXPECT_EQ(web_processes_under(loop, 300).size(), 1u);
}

TEST(AudioLatency, StreamsAreMatchedByProcessId) {
  const auto ours = web_processes_under(kTable, 100);
  struct Case {
    ServerStream stream;
    bool ours;
  };
  const Case cases[] = {
      {{"102", "WebKitWebProcess", false, 1}, true},
      {{"102", "", false, 1}, true},  // the id as seen here is enough
      {{"105", "WebKitWebProcess", false, 1}, true},
      {{"2", "WebKitWebProcess", false, 1}, true},     // its id in its namespace
      {{"2", "pacat", false, 1}, false},               // another namespace's process 2
      {{"201", "WebKitWebProcess", false, 1}, false},  // another program's
      {{"101", "WebKitNetworkProcess", false, 1}, false},
      {{"", "WebKitWebProcess", false, 1}, false},
      {{"102x", "WebKitWebProcess", false, 1}, false},
      {{"-102", "WebKitWebProcess", false, 1}, false},
      {{"0", "WebKitWebProcess", false, 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream_is_ours(c.stream, ours), c.ours)
        << c.stream.process_id << " " << c.stream.process_binary;
  }
  // A web process outside any namespace does not match by a small id.
  const std::vector<WebProcess> plain = {{2, 2}};
  EXPECT_TRUE(stream_is_ours({"2", "WebKitWebProcess", false, 1}, plain));
  const std::vector<WebProcess> elsewhere = {{3000, 3000}};
  EXPECT_FALSE(stream_is_ours({"2", "WebKitWebProcess", false, 1}, elsewhere));
}

TEST(AudioLatency, TheLongestRunningStreamOfOursElseACorkedOne) {
  const std::vector<WebProcess> ours = {{102, 102}};
  using S = std::vector<ServerStream>;
  struct Case {
    const char* name;
    S streams;
    std::optional<std::uint64_t> usec;
    std::size_t count;
  };
  const Case cases[] = {
      {"none", S{}, std::nullopt, 0},
      {"only others'", S{{"500", "pacat", false, 9000}}, std::nullopt, 0},
      {"one", S{{"102", "", false, 24215}, {"500", "pacat", false, 90000}}, 24215, 1},
      {"the longer of two",
       S{{"102", "", false, 24215}, {"102", "", false, 31000}, {"102", "", true, 99000}}, 31000, 3},
      {"corked only", S{{"102", "", true, 20000}}, 20000, 1},
  };
  for (const auto& c : cases) {
    const auto got = our_latency(c.streams, ours);
    EXPECT_EQ(got.usec, c.usec) << c.name;
    EXPECT_EQ(got.streams, c.count) << c.name;
  }
}

TEST(AudioLatency, AnswerWithAFigureOrAReason) {
  EXPECT_EQ(latency_answer(24215, 1, 120, {}),
            (Json{{"latency", 0.024215}, {"streams", 1}, {"age_ms", 120}}));
  EXPECT_EQ(latency_answer(std::nullopt, 0, 0, "no sound server: Connection refused"),
            (Json{{"latency", nullptr}, {"reason", "no sound server: Connection refused"}}));
}

}  // namespace
}  // namespace tkv
