// run_update: the folder's script with its log and failure report, the
// installer in a terminal, and the signed online installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/events.h"
#include "support/app_fixture.h"
#include "update/config.h"
#include "update/script.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using namespace std::chrono_literals;

// Members are built top to bottom, so HOME points at a temporary folder and the test configuration
// is in place before the constructor body makes the first AppFixture. They go in reverse, so fx is
// destroyed while both still hold.
class RunUpdate : public ::testing::Test {
 protected:
  // With XDG_STATE_HOME unset the log lands in .local/state under the temporary HOME, not in a
  // state folder inherited from the shell.
  RunUpdate() {
    ::unsetenv("XDG_STATE_HOME");
    platform::set_event_sink(events);
    use_endpoints({});
  }
  // A state over these endpoints, whose source folder is `src`.
  void use_endpoints(Endpoints e) {
    // The old fixture must be gone before the next one starts; assigning alone would build the new
    // one while the old was still alive.
    fx.reset();
    fx = std::make_unique<testing_support::AppFixture>(std::move(e));
    EXPECT_TRUE(fx->state().set("source_dir", src.path().string()).ok());
  }
  ~RunUpdate() override { platform::set_event_sink(nullptr); }

  // An ok answer from a folder script means only that it was started. A refusal comes back as the
  // answer's error, while a script's own failure arrives later as an "update-failed" event.
  testing_support::Answer run_update() { return fx->call("run_update"); }
  // A script's run has ended once its last line reached the log.
  void wait_for_log_line(const std::string& line) {
    // Gives up without failing after 500 rounds of 10 ms, about 5 s, so the caller still has to
    // check the log. A log that doesn't exist yet reads as empty text and just keeps the loop
    // going.
    for (int i = 0; i < 500 && slurp(update::log_path()).find(line) == std::string::npos; ++i)
      std::this_thread::sleep_for(10ms);
  }

  Home home;
  Seams seams;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  testing_support::TempDir src;
  std::unique_ptr<testing_support::AppFixture> fx;
};

// The script prints 15 numbered lines, one on stderr and its working folder: 17 in all. The last
// twelve drop the first 5, so the report starts at number 6 and has ten numbered lines, "klaida"
// and the path. This also shows that stderr reaches the log and that the script runs in the source
// folder.
TEST_F(RunUpdate, AFailingScriptReportsTheLastTwelveLinesOfItsLog) {
  write(src / "package.json", R"({"version": "0.0.1"})");  // older: the script runs all the same
  write(src / "Atnaujinti.sh",
        "for i in $(seq 1 15); do echo \"eilutė $i\"; done\n"
        "echo klaida >&2\n"
        "pwd\n"
        "exit 3\n");
  auto a = run_update();
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, nullptr);
  auto seen = events->wait_for(1, 10s);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "update-failed");
  std::string want;
  for (int i = 6; i <= 15; ++i) want += "eilutė " + std::to_string(i) + "\n";
  // The report ends without the newline that pwd printed.
  want += "klaida\n" + src.path().string();
  EXPECT_EQ(seen[0].second, want);
  EXPECT_EQ(update::log_path(), home.path() / ".local" / "state" / "Tarnbell-atnaujinimas.log");
  // Finding the text at position 0 is a prefix test: the file keeps the early lines that the
  // report leaves out.
  EXPECT_EQ(slurp(update::log_path()).rfind("eilutė 1\neilutė 2\n", 0), 0u);
}

// Any end but exit 0 counts as a failure, death by a signal included. A missing payload means no
// event at all, while an empty one means an event with empty text, as for a silent script or
// output that isn't valid UTF-8.
TEST_F(RunUpdate, HowTheScriptEndedDecidesTheReport) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> payload;  // nothing: no event
  };
  const Case cases[] = {
      {"exit 0", "echo gerai\necho baigta\nexit 0\n", std::nullopt},
      {"silent failure", "exit 1\n", ""},
      {"not UTF-8", "printf 'bloga \\377 eilutė\\n'\nexit 2\n", ""},
      {"CRLF output", "printf 'a\\r\\nb\\r\\n'\nexit 4\n", "a\nb"},
      {"killed", "echo prieš\nkill -9 $$\n", "prieš"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case makes the count of one refer to this run alone.
    auto events_now = std::make_shared<Events>();
    platform::set_event_sink(events_now);
    // The file has to exist to choose the folder's script over the online channel, but it needs no
    // version for the script to run.
    write(src / "package.json", "{}");
    write(src / "Atnaujinti.sh", c.script);
    auto a = run_update();
    ASSERT_TRUE(a.ok) << a.error;
    if (!c.payload) {
      // Success sends no event to wait for, so the last echoed line serves as the sign that the
      // script got that far.
      wait_for_log_line("baigta");
      EXPECT_EQ(slurp(update::log_path()), "gerai\nbaigta\n");
      // Waits out the full 300 ms when all is well; an event that should not come ends the wait
      // early and fails the check.
      EXPECT_TRUE(events_now->wait_for(1, 300ms).empty());
      continue;
    }
    auto seen = events_now->wait_for(1, 10s);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, *c.payload);
  }
}

// With no Atnaujinti.sh in the folder, run_update turns to Idiegti.command, which needs a
// terminal. A small script plays the terminal and writes its working folder and arguments to a
// file beside itself.
TEST_F(RunUpdate, TheInstallerOpensInTheFirstTerminalFound) {
  write(src / "package.json", "{}");
  write(src / "Idiegti.command", "echo diegiama\n");
  testing_support::TempDir bin;
  fs::path term = bin / "terminalas";
  write(term, "#!/bin/bash\n{ pwd; printf '%s\\n' \"$@\"; } > \"$0.args\"\n");
  ::chmod(term.c_str(), 0755);
  // Each entry is a program and the arguments that go before the command. The first names no
  // existing program, so it must be passed over for the second.
  seams.change([&](update::Config& c) {
    c.terminals = {{"tarnbell-nera-tokio-terminalo", {"-e"}}, {term.string(), {"--"}}};
  });
  auto a = run_update();
  ASSERT_TRUE(a.ok) << a.error;
  fs::path args = term.string() + ".args";
  for (int i = 0; i < 500 && slurp(args).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(slurp(args), src.path().string() + "\n--\n/bin/bash\n" + (src / "Idiegti.command").string() + "\n");
  // The installer's output belongs to its terminal, so no log is made for it.
  EXPECT_FALSE(fs::exists(update::log_path()));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(events->seen().empty());

  // With no terminal left to try, nothing was started, and the failure is in the answer itself
  // instead of an event.
  seams.change([&](update::Config& c) { c.terminals = {{"tarnbell-nera-tokio-terminalo", {"-e"}}}; });
  a = run_update();
  EXPECT_EQ(a.error, "Nepavyko paleisti atnaujinimo: nerasta terminalo programa");
}

// The broken package.json doesn't matter here: the missing script is what gets reported, under the
// name of Atnaujinti.sh.
TEST_F(RunUpdate, NeitherScriptIsNamedInTheAnswer) {
  write(src / "package.json", "not even JSON");
  auto a = run_update();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Nerastas " + (src / "Atnaujinti.sh").string());
}

// Write permission for group or others is enough to refuse: 0664 has the group bit 020 and 0646
// the others bit 002. The folder counts too, since whoever can write to it can swap the script
// inside.
TEST_F(RunUpdate, ScriptsThatOthersMayChangeAreRefused) {
  write(src / "package.json", "{}");
  write(src / "Atnaujinti.sh", "touch ran\n");
  // An earlier log that must survive: a refused run may not empty or replace it.
  write(update::log_path(), "ankstesnis žurnalas\n");
  struct Case {
    const char* name;
    fs::path path;
    mode_t mode;
    const char* why;
  };
  const Case cases[] = {
      {"group-writable script", src / "Atnaujinti.sh", 0664, "gali keisti ir kiti naudotojai"},
      {"world-writable script", src / "Atnaujinti.sh", 0646, "gali keisti ir kiti naudotojai"},
      {"world-writable folder", src.path(), 0777, "gali keisti ir kiti naudotojai"},
  };
  // Both modes are reset first, so each case has just one thing wrong and the message must name
  // that path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod((src / "Atnaujinti.sh").c_str(), 0644);
    ::chmod(src.path().c_str(), 0700);
    ::chmod(c.path.c_str(), c.mode);
    auto a = run_update();
    EXPECT_EQ(a.error, "Atnaujinimas nepaleistas: „" + c.path.string() + "“ " + c.why);
  }
  ::chmod(src.path().c_str(), 0700);
  ::chmod((src / "Atnaujinti.sh").c_str(), 0644);
  if (::geteuid() == 0) {  // only root can give a file away
    ASSERT_EQ(::chown((src / "Atnaujinti.sh").c_str(), 12345, 12345), 0);
    EXPECT_EQ(run_update().error,
              "Atnaujinimas nepaleistas: „" + (src / "Atnaujinti.sh").string() + "“ priklauso kitam naudotojui");
  }
  // Time for a script started by mistake to leave its "ran" file, which would otherwise be missed.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(src / "ran"));
  EXPECT_EQ(slurp(update::log_path()), "ankstesnis žurnalas\n");
}

TEST_F(RunUpdate, AScriptThatIsALinkIsRefusedWhateverItPointsTo) {
  write(src / "package.json", "{}");
  testing_support::TempDir elsewhere;
  // Each link is removed before the next name is tried, so that the installer is tested without
  // the other script beside it.
  for (const char* name : {"Atnaujinti.sh", "Idiegti.command"}) {
    SCOPED_TRACE(name);
    write(elsewhere / name, "touch ran\n");
    ::chmod((elsewhere / name).c_str(), 0644);  // the target itself is the user's own
    fs::create_symlink(elsewhere / name, src / name);
    EXPECT_EQ(run_update().error, "Atnaujinimas nepaleistas: „" + (src / name).string() + "“ yra nuoroda į kitą failą");
    fs::remove(src / name);
  }
  fs::create_symlink(elsewhere / "nera", src / "Atnaujinti.sh");  // dangling: refused too, not passed over
  EXPECT_EQ(run_update().error,
            "Atnaujinimas nepaleistas: „" + (src / "Atnaujinti.sh").string() + "“ yra nuoroda į kitą failą");
  // The relative "touch ran" would land in the working folder, so both the source folder and the
  // link's target folder are checked after the pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(src / "ran"));
  EXPECT_FALSE(fs::exists(elsewhere / "ran"));
}

// The path is handed to the desktop though no run has written a log, and an opener's failure
// becomes the answer's error.
TEST_F(RunUpdate, TheLogOpensInTheDesktopsViewerEvenBeforeAnyRun) {
  auto a = fx->call("open_update_log");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, nullptr);
  ASSERT_EQ(fx->files->opened.size(), 1u);
  EXPECT_EQ(fx->files->opened[0], update::log_path());
  fx->files->fail = "nėra programos";
  EXPECT_EQ(fx->call("open_update_log").error, "nėra programos");
  ::setenv("XDG_STATE_HOME", (home.path() / "busena").c_str(), 1);
  // The path follows the environment at the time of the call, and the file sits directly in
  // XDG_STATE_HOME with no .local/state between.
  EXPECT_EQ(update::log_path(), home.path() / "busena" / "Tarnbell-atnaujinimas.log");
  ::unsetenv("XDG_STATE_HOME");
}

// The online channel: no "package.json" in the source folder.
class OnlineInstall : public RunUpdate {
 protected:
  // The base constructor has already made a state with empty endpoints, so it is rebuilt here once
  // the server's address is known. The key made for this run replaces the configured one, and the
  // installed program is a file in a temporary folder.
  OnlineInstall() {
    write(target, "senoji programa");
    ::chmod(target.c_str(), 0755);
    seams.change([&](update::Config& c) {
      c.pubkey = keys.pubkey_b64();
      c.executable = [this] { return target; };
    });
    Endpoints e;
    e.update_manifest = server.manifest_url();
    use_endpoints(e);
  }
  // The answer of run_update and the one "update-failed" payload, if any.
  std::optional<std::string> install() {
    auto a = run_update();
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, nullptr);
    // Unlike a folder script, the online installation is over when the answer comes, so the events
    // are read without waiting. EXPECT is used because ASSERT can't return from a function that
    // gives a value.
    auto seen = events->seen();
    if (seen.empty()) return std::nullopt;
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "update-failed");
    return seen[0].second.get<std::string>();
  }
  // Shows whether a staged download was left beside the program; the tests expect the program's
  // name alone.
  std::vector<std::string> bin_entries() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(bin.path())) out.push_back(e.path().filename().string());
    return out;
  }

  Keys keys;
  ManifestServer server;
  testing_support::TempDir bin;
  // Must stay below bin, whose path it is built from.
  fs::path target = bin / "tarnbell";
  const std::string package = "naujoji programa\n" + std::string(100000, 'x');
};

TEST_F(OnlineInstall, AGoodPackageReplacesTheProgramAndRestartsIt) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "signature over the file" : "signature over its digest");
    // The second round needs the old content back, or it would pass without replacing anything.
    // Rewriting an existing file keeps its 0755 mode.
    write(target, "senoji programa");
    seams.restarts.clear();
    server.set_manifest(server.offer("999.0.0", keys.sign(package, "version:999.0.0 file:tarnbell", legacy)).dump());
    server.set_package(package);
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_EQ(slurp(target), package);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits; the new program must be executable just as the old one
    // was.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(seams.restarts, std::vector<fs::path>{target});
    EXPECT_EQ(bin_entries(), std::vector<std::string>{"tarnbell"});
  }
}

// Each row breaks one condition, and the program, its folder and the restart list must stay as
// they were.
TEST_F(OnlineInstall, APackageThatFailsAnyCheckLeavesTheProgramUntouched) {
  Keys other;
  const std::string good_sig = keys.sign(package, "version:999.0.0");
  std::string bad_comment = good_sig;
  // Both texts have 15 characters, so only the trusted comment changes. The signature over the
  // package still fits, and it is the one over the comment that must fail.
  bad_comment.replace(bad_comment.find("version:999.0.0"), 15, "version:999.9.9");
  struct Case {
    const char* name;
    std::string version;
    std::string signature;
    std::string served;
    int status;
    std::string want;
  };
  // In the row for another version the signature is genuine but its comment says 999.0.0 while the
  // manifest offers 999.1.0, so an old package can't pass under a newer number.
  const Case cases[] = {
      {"tampered package", "999.0.0", good_sig, package + "!", 200,
       "Nepavyko įdiegti atnaujinimo: paketo parašas neteisingas"},
      {"another key", "999.0.0", other.sign(package, "version:999.0.0"), package, 200,
       "Nepavyko įdiegti atnaujinimo: paketas pasirašytas kitu raktu"},
      {"altered trusted comment", "999.0.0", bad_comment, package, 200,
       "Nepavyko įdiegti atnaujinimo: patikimo komentaro parašas neteisingas"},
      {"signed for another version", "999.1.0", good_sig, package, 200,
       "Nepavyko įdiegti atnaujinimo: parašas skirtas ne versijai 999.1.0"},
      {"package missing", "999.0.0", good_sig, "", 404, "Nepavyko įdiegti atnaujinimo: paketo atsisiųsti nepavyko: HTTP 404"},
      {"older version", "0.0.1", keys.sign(package, "version:0.0.1"), package, 200, "Naujesnės versijos nėra"},
      {"the running version", update::running_version(), keys.sign(package, "version:" + update::running_version()),
       package, 200, "Naujesnės versijos nėra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The member itself is replaced because install() reads it and expects one event at most.
    events = std::make_shared<Events>();
    platform::set_event_sink(events);
    server.set_manifest(server.offer(c.version, c.signature).dump());
    server.set_package(c.served, c.status);
    EXPECT_EQ(install(), c.want);
    EXPECT_EQ(slurp(target), "senoji programa");
    EXPECT_EQ(bin_entries(), std::vector<std::string>{"tarnbell"});
    EXPECT_TRUE(seams.restarts.empty());
  }
  // Five of the seven rows reach the download; the 404 one is among them, since the server counts
  // a request before answering it.
  EXPECT_EQ(server.package_requests, 5);  // versions not newer are never downloaded
}

// The package is 3 << 20 = 3145728 bytes and correctly signed, so the bound of 1048576 is the sole
// reason to refuse it. The later bound of 4194304 lets it in.
TEST_F(OnlineInstall, APackageOverTheBoundIsRefusedAsItArrives) {
  const std::string big(3 << 20, 'y');
  server.set_manifest(server.offer("999.0.0", keys.sign(big, "version:999.0.0")).dump());
  server.set_package(big);
  seams.change([](update::Config& c) { c.max_package = 1 << 20; });
  auto text = install();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("Nepavyko įdiegti atnaujinimo: atsakymas didesnis nei 1048576 baitų", 0), 0u) << *text;
  EXPECT_EQ(slurp(target), "senoji programa");
  EXPECT_EQ(bin_entries(), std::vector<std::string>{"tarnbell"});
  EXPECT_TRUE(seams.restarts.empty());
  // Within the bound the same package goes in.
  seams.change([](update::Config& c) { c.max_package = 4 << 20; });
  events = std::make_shared<Events>();
  platform::set_event_sink(events);
  EXPECT_EQ(install(), std::nullopt);
  EXPECT_EQ(slurp(target), big);
}

TEST_F(OnlineInstall, ManifestFailuresAreReported) {
  server.set_manifest("{}", 503);
  EXPECT_EQ(install(), "Nepavyko patikrinti atnaujinimo: atnaujinimų serveris atsakė 503");
  events = std::make_shared<Events>();
  platform::set_event_sink(events);
  Endpoints closed;
  // Nothing is expected to listen on this port. The reason text comes from the connection attempt,
  // so only the fixed opening, and that something follows it, is checked.
  closed.update_manifest = "https://127.0.0.1:9/latest.json";
  use_endpoints(closed);
  auto a = run_update();
  ASSERT_TRUE(a.ok);
  auto seen = events->seen();
  ASSERT_EQ(seen.size(), 1u);
  std::string text = seen[0].second.get<std::string>();
  EXPECT_EQ(text.rfind("Nepavyko patikrinti atnaujinimo: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("Nepavyko patikrinti atnaujinimo: ").size());
  EXPECT_EQ(slurp(target), "senoji programa");
}

}  // namespace

// What a download killed midway left beside the program goes at the next
// check: only the staged files' own names, plain files of the user's, not
// locked by a download still running and unchanged for longer than one lasts.
TEST_F(OnlineInstall, DownloadsKilledMidwayAreRemovedAtTheNextCheck) {
  // The offer is older than the running version, so the cleanup must happen even when there is
  // nothing to install.
  server.set_manifest(server.offer("0.0.1", keys.sign(package, "version:0.0.1")).dump());
  const auto old = std::chrono::system_clock::now() - std::chrono::hours(1);
  auto age = [&](const fs::path& p) {
    const timespec times[2] = {{std::chrono::system_clock::to_time_t(old), 0},
                               {std::chrono::system_clock::to_time_t(old), 0}};
    // Without AT_SYMLINK_NOFOLLOW, ageing the link would change the times of the program it points
    // to.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  // A download's name is the program's, the fixed middle part and six letters or digits. Five,
  // seven or a dot among them don't fit, and the one fitting name that is fresh stays as well.
  struct Case {
    const char* name;
    bool stale;
    bool gone;
  } cases[] = {
      {"tarnbell.atnaujinimas-Ab3xZ9", true, true},    // a killed download
      {"tarnbell.atnaujinimas-Qw7Rt2", false, false},  // one being written now
      {"tarnbell.atnaujinimas-Ab3xZ", true, false},    // not the name a download gets
      {"tarnbell.atnaujinimas-Ab3x.9", true, false},
      {"kita.atnaujinimas-Ab3xZ9", true, false},       // another program's
      {"tarnbell.atnaujinimas-Ab3xZ9x", true, false},
  };
  for (const auto& c : cases) {
    write(bin / c.name, "dalis");
    if (c.stale) age(bin / c.name);
  }
  // A staged file a running download holds, and a link and a folder of the name.
  write(bin / "tarnbell.atnaujinimas-Lock01", "dalis");
  age(bin / "tarnbell.atnaujinimas-Lock01");
  int held = ::open((bin / "tarnbell.atnaujinimas-Lock01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock belongs to the open file, so it also holds against another open in this same process
  // and can stand in for a running download.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  fs::create_symlink(target, bin / "tarnbell.atnaujinimas-Link01");
  age(bin / "tarnbell.atnaujinimas-Link01");
  fs::create_directory(bin / "tarnbell.atnaujinimas-Dir001");

  auto a = fx->call("check_update");
  ASSERT_TRUE(a.ok) << a.error;
  for (const auto& c : cases) EXPECT_EQ(fs::exists(bin / c.name), !c.gone) << c.name;
  EXPECT_TRUE(fs::exists(bin / "tarnbell.atnaujinimas-Lock01"));
  EXPECT_TRUE(fs::is_symlink(bin / "tarnbell.atnaujinimas-Link01"));
  EXPECT_TRUE(fs::is_directory(bin / "tarnbell.atnaujinimas-Dir001"));
  EXPECT_EQ(slurp(target), "senoji programa");
  ::close(held);
}
