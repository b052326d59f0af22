// SPDX-License-Identifier: MIT
// The rules for the program's folders and for the place of the executable
// a login entry starts, on the facts the system would give.

#include "core/folder_trust.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tkv {
namespace {

// Ordinary user ids, both different from root's 0, so that a check can tell the user, another user
// and root apart. The expected texts below spell out "uid 1001", so they change together with
// kOther.
constexpr std::uint32_t kMe = 1000;
constexpr std::uint32_t kOther = 1001;
// The file type bits as POSIX systems keep them in st_mode, joined to the permissions with a
// bitwise or. They form one field and are not separate flags: kLink & kFile is 0100000, not zero,
// so a type has to be compared whole.
constexpr std::uint32_t kDir = 0040000;
constexpr std::uint32_t kFile = 0100000;
constexpr std::uint32_t kLink = 0120000;

// Takes the permission bits alone, with sticky as 01000, and adds the folder type here. The
// refusals print "mode 0777" for such a folder, so the type bits must be masked off before the
// mode is shown.
PathFacts dir(const char* path, std::uint32_t owner, std::uint32_t mode) {
  return {.path = path, .owner = owner, .mode = kDir | mode};
}

// /home/me/.local/share, /home/me/.local, /home/me, /home, /: a usual home.
std::vector<PathFacts> home(PathFacts share, PathFacts me = dir("/home/me", kMe, 0755)) {
  // The order matters: nearest folder first, then upwards to the root. Only the share folder and
  // the home folder vary between cases; the others stay acceptable, so a refusal can come only
  // from a folder the case sets.
  return {share, dir("/home/me/.local", kMe, 0755), me, dir("/home", 0, 0755), dir("/", 0, 0755)};
}

TEST(FolderTrust, AFolderAboveOursMustBeTheUsersOrRootsAndWritableByThemAlone) {
  const struct {
    const char* what;
    std::vector<PathFacts> ancestors;
    // Empty when the folders are accepted. Otherwise the whole message is compared, so any change
    // of wording shows up here.
    std::optional<std::string> refusal;
  } cases[] = {
      {"a usual home", home(dir("/home/me/.local/share", kMe, 0700)), std::nullopt},
      {"a home open to read", home(dir("/home/me/.local/share", kMe, 0755)), std::nullopt},
      {"writable by anyone", home(dir("/home/me/.local/share", kMe, 0777)),
       "/home/me/.local/share can be written by other users (mode 0777), who could put a folder "
       "of theirs in place of /home/me/.local/share/tickvane; make it writable by its owner alone "
       "(chmod go-w /home/me/.local/share)"},
      {"writable by the group", home(dir("/home/me/.local/share", kMe, 0775)),
       "/home/me/.local/share can be written by other users (mode 0775), who could put a folder "
       "of theirs in place of /home/me/.local/share/tickvane; make it writable by its owner alone "
       "(chmod go-w /home/me/.local/share)"},
      {"another user's", home(dir("/home/me/.local/share", kOther, 0755)),
       "/home/me/.local/share belongs to another user (uid 1001), who could put a folder of "
       "theirs in place of /home/me/.local/share/tickvane"},
      {"a home further up open to all",
       home(dir("/home/me/.local/share", kMe, 0700), dir("/home/me", kMe, 0757)),
       "/home/me can be written by other users (mode 0757), who could put a folder of theirs in "
       "place of /home/me/.local/share/tickvane; make it writable by its owner alone (chmod go-w "
       "/home/me)"},
      // Sticky: others add names but cannot rename ours.
      {"a sticky /tmp of root's",
       {dir("/tmp/xdg", kMe, 0700), dir("/tmp", 0, 01777), dir("/", 0, 0755)},
       std::nullopt},
      {"a sticky folder of the user's", home(dir("/home/me/.local/share", kMe, 01777)),
       std::nullopt},
      {"a sticky folder of another user's, who may rename anything in it",
       {dir("/srv/drop", kOther, 01777), dir("/srv", 0, 0755), dir("/", 0, 0755)},
       "/srv/drop belongs to another user (uid 1001), who could put a folder of theirs in place "
       "of /home/me/.local/share/tickvane"},
  };
  for (const auto& c : cases) {
    // The folder's path is the same for every case, even those whose ancestors lie under /tmp or
    // /srv. That is why the /srv/drop refusal still ends with /home/me/.local/share/tickvane: the
    // path serves the message, while the verdict comes from the facts.
    EXPECT_EQ(private_folder_ancestors_refusal("/home/me/.local/share/tickvane", c.ancestors, kMe),
              c.refusal)
        << c.what;
  }
  // Root's folders are root's own.
  EXPECT_EQ(private_folder_ancestors_refusal("/root/.local/share/tickvane",
                                             {{dir("/root", 0, 0700), dir("/", 0, 0755)}}, 0),
            std::nullopt);
}

TEST(FolderTrust, TheFolderItselfIsARealFolderOfTheUsersOwn) {
  const std::string path = "/home/me/.local/share/tickvane";
  // Readable by others is no ground for refusal here; needs_private_mode answers for the mode
  // separately.
  EXPECT_EQ(private_folder_refusal({.path = path, .owner = kMe, .mode = kDir | 0755}, kMe),
            std::nullopt);
  // Owner and user match, so the link type alone must cause the refusal.
  EXPECT_EQ(private_folder_refusal({.path = path, .owner = kMe, .mode = kLink | 0777}, kMe),
            path + " is a symbolic link; the program keeps its files in a real folder only");
  EXPECT_EQ(private_folder_refusal({.path = path, .owner = kMe, .mode = kFile | 0600}, kMe),
            path + " is not a folder");
  // The mode is already 0700, which shows that a private mode does not make up for a foreign
  // owner.
  EXPECT_EQ(private_folder_refusal({.path = path, .owner = kOther, .mode = kDir | 0700}, kMe),
            path + " belongs to another user (uid 1001)");
  // Root's is not the user's.
  EXPECT_TRUE(private_folder_refusal({.path = path, .owner = 0, .mode = kDir | 0700}, kMe));
  // Anything but 0700 is tightened (or given back to the owner).
  for (const std::uint32_t mode : {0755U, 0750U, 0701U, 0500U, 01700U, 02700U}) {
    // The comparison must cover all twelve mode bits: 01700 and 02700 differ from 0700 only in the
    // sticky and setgid bits. 0500 is narrower than 0700, so a test for excess bits alone would
    // miss it.
    EXPECT_TRUE(needs_private_mode(kDir | mode)) << std::oct << mode;
  }
  // The type bits have to be ignored, since kDir | 0700 is 0040700 and not 0700.
  EXPECT_FALSE(needs_private_mode(kDir | 0700));
}

TEST(FolderTrust, ALoginEntryStartsNoProgramThatOthersCanChangeOrReplace) {
  const PathFacts installed{.path = "/usr/bin/tickvane", .owner = 0, .mode = kFile | 0755};
  const std::vector<PathFacts> usr = {dir("/usr/bin", 0, 0755), dir("/usr", 0, 0755),
                                      dir("/", 0, 0755)};
  // Root's ownership is accepted for the program and the folders above it, though root's folder is
  // refused as the user's private one.
  EXPECT_EQ(login_start_refusal(installed, usr, kMe), std::nullopt);
  // The user's own build or unpacked copy in the home folder.
  const PathFacts own{.path = "/home/me/opt/tickvane", .owner = kMe, .mode = kFile | 0755};
  const std::vector<PathFacts> opt = {dir("/home/me/opt", kMe, 0755), dir("/home/me", kMe, 0700),
                                      dir("/home", 0, 0755), dir("/", 0, 0755)};
  EXPECT_EQ(login_start_refusal(own, opt, kMe), std::nullopt);

  // Returns an optional so that the result compares directly with what login_start_refusal gives.
  // Only the named place varies.
  const auto says = [](const char* place) {
    return std::optional<std::string>(
        std::string("Not started at login: Tickvane runs from a place other users can change (") +
        place + "). Move it to a folder of your own.");
  };
  // An archive unpacked in /tmp: the folder is the user's, but once /tmp is
  // emptied anyone may make the same path.
  const PathFacts unpacked{
      .path = "/tmp/tickvane-1.0/tickvane", .owner = kMe, .mode = kFile | 0755};
  // A sticky folder of root's passes above the private folder but not here. The search goes past
  // /tmp/tickvane-1.0, which is the user's with mode 0755, and names /tmp.
  EXPECT_EQ(
      login_start_refusal(
          unpacked,
          {{dir("/tmp/tickvane-1.0", kMe, 0755), dir("/tmp", 0, 01777), dir("/", 0, 0755)}}, kMe),
      says("/tmp"));
  const PathFacts writable{.path = "/home/me/opt/tickvane", .owner = kMe, .mode = kFile | 0775};
  // The folders are those accepted just above, so the group's write bit in 0775 on the file itself
  // decides.
  EXPECT_EQ(login_start_refusal(writable, opt, kMe), says("/home/me/opt/tickvane"));
  const PathFacts theirs{.path = "/home/me/opt/tickvane", .owner = kOther, .mode = kFile | 0755};
  EXPECT_EQ(login_start_refusal(theirs, opt, kMe), says("/home/me/opt/tickvane"));
  // The nearest folder that others can change is named.
  EXPECT_EQ(login_start_refusal(own,
                                {{dir("/home/me/opt", kMe, 0775), dir("/home/me", kMe, 0777),
                                  dir("/home", 0, 0755), dir("/", 0, 0755)}},
                                kMe),
            says("/home/me/opt"));
  // Nobody but the owner can write to a folder with mode 0755, yet it is refused: the owner can
  // change the mode at any time.
  EXPECT_EQ(login_start_refusal(own,
                                {{dir("/home/me/opt", kOther, 0755), dir("/home/me", kMe, 0700),
                                  dir("/home", 0, 0755), dir("/", 0, 0755)}},
                                kMe),
            says("/home/me/opt"));
}

}  // namespace
}  // namespace tkv
