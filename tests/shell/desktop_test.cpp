// The real desktop program under Xvfb: window, page, bridge, policy,
// hiding and the single instance.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "db/db.h"
#include "shell/desktop.h"
#include "support/mail_peers.h"
#include "web/assets.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::json;

namespace {

// Base of the tests that need the bare program. GoogleTest builds a new fixture for each test, so
// each starts with its own display, bus and home folder and inherits no settings, mail or page
// storage. Tests may write files or call set_env() on `d` first and then start a Probe on it.
class DesktopTest : public ::testing::Test {
 protected:
  // The two skips come before the Desktop is made, so a build that lacks the program or the
  // interface starts no X server or bus. A skip or a fatal failure here keeps GoogleTest from
  // running the test body, which may therefore use `d` unchecked.
  void SetUp() override {
    if (!fs::exists(desktop::build_dir() / "tarnbell_probe")) GTEST_SKIP() << "built without the desktop shell";
    if (web::asset_table().empty()) GTEST_SKIP() << "built without the interface";
    d = std::make_unique<desktop::Desktop>();
    ASSERT_TRUE(d->ok()) << "no Xvfb display or session bus";
  }
  // A pointer, because the desktop may be made only after the skip checks. The probes are locals
  // of the test bodies, so they are gone before the fixture releases the desktop they run on.
  std::unique_ptr<desktop::Desktop> d;
};

// The probe has started and its page has finished loading.
::testing::AssertionResult loaded(desktop::Probe& p) {
  // The order matters: "wait-load" is a command, and the probe takes commands once it has reported
  // ready. The two failures have their own messages, to tell a program that did not start from a
  // page that did not load.
  if (!p.ready()) return ::testing::AssertionFailure() << "the probe did not start";
  json answer = p.cmd("wait-load");
  if (!answer.contains("ok")) return ::testing::AssertionFailure() << "the page did not load: " << answer.dump();
  return ::testing::AssertionSuccess();
}

// Unwraps an answer. An {"err": ...} answer is recorded as a failure but does not stop the test:
// the caller gets a JSON null, and the answer's text is in the failure message.
json ok_of(const json& answer) {
  EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  return answer.value("ok", json());
}

// Polls `probe` until `done` holds for the state, within `limit`; the last state.
json state_until(desktop::Probe& p, const std::function<bool(const json&)>& done, std::chrono::milliseconds limit = 30s) {
  // Running out of time is not reported here. The last state comes back either way, so the caller
  // has to check the condition again on the result.
  json s;
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    // Going through ok_of means that one error answer during the polling fails the test, even when
    // a later state satisfies `done`.
    s = ok_of(p.cmd("state"));
    if (done(s)) break;
    std::this_thread::sleep_for(50ms);
  }
  return s;
}

// A loopback web server standing for the rest of the internet.
struct Remote {
  // The handler runs on the server's threads while the test counts on its own, so `hits` is
  // touched only under `mu`. It is a multiset to keep repeated requests for a path apart: a test
  // can ask for exactly one.
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mu;
  std::multiset<std::string> hits;

  Remote() {
    // Static, because the handler below uses the bytes long after the constructor has returned; a
    // static array also needs no capture in the lambda.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0x00, 0x04, 0x85, 0x01, 0x80,
        0x84, 0xa9, 0x8c, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // One route takes every GET path, so an unexpected request is counted as well instead of
    // ending in a 404. The path is recorded before the answer is made: once the page has its
    // answer, count() already includes the request.
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu);
        hits.insert(req.path);
      }
      // The ending of the path picks the content type. The script leaves a mark in
      // `window.__remote`, by which the policy test can tell whether it was run, apart from
      // whether its load event fired.
      if (req.path.ends_with(".png"))
        res.set_content(std::string(reinterpret_cast<const char*>(png), sizeof png), "image/png");
      else if (req.path.ends_with(".js"))
        res.set_content("window.__remote = 1;", "text/javascript");
      else
        res.set_content("<p>remote</p>", "text/html");
    });
    // Binding here and not in the thread makes `port` known when the constructor returns, so url()
    // can be used at once. A failed bind gives a port below zero, hence the tests' check that it
    // is above 0.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~Remote() {
    // stop() makes listen_after_bind() return in the thread, without which join() would wait
    // forever.
    server.stop();
    thread.join();
  }
  // `path` brings its own leading slash. With an empty path the result is the bare origin, to
  // which the page scripts append "/x.js" and the like.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  size_t count(const std::string& path) {
    std::lock_guard lock(mu);
    return hits.count(path);
  }
};

TEST_F(DesktopTest, WindowOpensAtItsSizeAndRefusesToShrinkBelowTheMinimum) {
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  json s = ok_of(p.cmd("state"));
  EXPECT_TRUE(s["visible"]);
  EXPECT_TRUE(s["mapped"]);
  EXPECT_EQ(s["width"], 1320);
  EXPECT_EQ(s["height"], 820);
  EXPECT_EQ(s["uri"], "tarnbell://app/index.html");

  // Width and height are limited separately: 400x300 is raised in both to 960x600, 1000x500 keeps
  // its width and gets height 600, and 1100x700 is above both limits and stays as asked.
  const struct {
    int w, h, want_w, want_h;
  } sizes[] = {{400, 300, 960, 600}, {1000, 500, 1000, 600}, {1100, 700, 1100, 700}};
  for (const auto& c : sizes) {
    json r = ok_of(p.cmd("resize", {{"w", c.w}, {"h", c.h}}));
    EXPECT_EQ(r["width"], c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(r["height"], c.want_h) << c.w << "x" << c.h;
  }
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, PageScriptCallsTheCoreThroughTheBridgeAndShowsTheAnswer) {
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  json shown = ok_of(p.js(R"(
    const out = document.createElement("pre");
    out.id = "answer";
    out.style.cssText = "font: 16px monospace; padding: 24px; white-space: pre-wrap";
    let settings;
    try {
      settings = await window.__TB_SHELL__.invoke("get_settings", {});
      out.textContent = "get_settings:\n" + JSON.stringify(settings, null, 2);
    } catch (e) {
      out.textContent = "get_settings failed: " + e;
    }
    document.body.appendChild(out);
    let missing;
    try { await window.__TB_SHELL__.invoke("no_such_command", {}); } catch (e) { missing = e; }
    return { settings: settings ?? null, shown: out.textContent, missing };
  )"));
  // Error texts reach the page unchanged, as plain strings.
  EXPECT_EQ(shown["missing"], "Command no_such_command not found");
  // Null here means that get_settings was refused. The dump then shows the reason, because the
  // script wrote the error into `shown`.
  ASSERT_TRUE(shown["settings"].is_object()) << shown.dump();
  EXPECT_NE(shown["shown"].get<std::string>().find("get_settings:"), std::string::npos);

  // Pictures go under the build folder and not the test's home, so they are still there after the
  // temporary home is gone.
  const fs::path artifacts = desktop::build_dir() / "test-artifacts";
  fs::create_directories(artifacts);
  const fs::path shot = artifacts / "shell-window.png";
  // Two frames later the answer has been painted.
  ok_of(p.js("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;"));
  EXPECT_TRUE(desktop::screenshot(*d, shot));
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, PolicyKeepsThePageOursButShowsRemoteImages) {
  Remote remote;
  ASSERT_GT(remote.port, 0);
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // The script holds a placeholder instead of an address, as the server's port is known only at
  // run time. Each attempt ends in a value, "loaded" or "refused", so a refusal does not abort the
  // script and the later attempts still run.
  std::string code = R"(
    const base = "@BASE@";
    const out = {};
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
    out.script = await new Promise((done) => {
      const s = document.createElement("script");
      s.src = base + "/x.js";
      s.onload = () => done("loaded");
      s.onerror = () => done("refused");
      document.head.appendChild(s);
    });
    out.ran = window.__remote === 1;
    out.fetch = await fetch(base + "/data.json").then(() => "loaded", () => "refused");
    const top = document.createElement("img");
    top.src = base + "/top.png";
    document.body.appendChild(top);
    // A mail body: a sandboxed frame without scripts, remote images allowed.
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-same-origin";
    frame.srcdoc = '<html><body><img id="i" src="' + base + '/frame.png"></body></html>';
    const frameLoaded = new Promise((r) => frame.addEventListener("load", r, { once: true }));
    document.body.appendChild(frame);
    await frameLoaded;
    const inFrame = frame.contentDocument.getElementById("i");
    // Each picture has loaded or failed: no fixed wait, which a busy machine outlasts.
    await Promise.all([top, inFrame].map((el) => el.complete ? null : new Promise((r) => { el.onload = r; el.onerror = r; })));
    out.topImage = top.naturalWidth;
    out.frameImage = inFrame.naturalWidth;
    out.popup = window.open(base + "/popup.html") === null;
    out.violations = violations;
    return out;
  )";
  // The 6 is the length of "@BASE@". One replacement is enough because the script names the
  // address once and builds the others from `base`.
  code.replace(code.find("@BASE@"), 6, remote.url(""));
  json r = ok_of(p.js(code));
  EXPECT_EQ(r["script"], "refused");
  EXPECT_FALSE(r["ran"]);
  EXPECT_EQ(r["fetch"], "refused");
  // naturalWidth is 0 for a picture that failed or was refused, so the served picture's width of 1
  // proves that it was fetched and decoded, both in the page and in the sandboxed frame.
  EXPECT_EQ(r["topImage"], 1);
  EXPECT_EQ(r["frameImage"], 1);
  EXPECT_TRUE(r["popup"]);
  // Searched for as part of the dumped list and not compared whole, since an engine may report the
  // more specific "script-src-elem" for a script element.
  EXPECT_NE(r["violations"].dump().find("script-src"), std::string::npos) << r.dump();

  // Navigating away from the program's own page is refused.
  p.js("location.href = '" + remote.url("/away.html") + "'; return true;");
  // A refused navigation gives the page no event to wait for. The second gives a wrongly allowed
  // one time to change the address or reach the server before both are checked.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(ok_of(p.cmd("state"))["uri"], "tarnbell://app/index.html");

  // The counts come from the server's side. Zero means that the request was not sent at all, which
  // is stronger than the page's "refused": a fetch can also fail in the page after the server has
  // answered it.
  EXPECT_EQ(remote.count("/x.js"), 0u);
  EXPECT_EQ(remote.count("/data.json"), 0u);
  EXPECT_EQ(remote.count("/away.html"), 0u);
  EXPECT_EQ(remote.count("/popup.html"), 0u);
  EXPECT_EQ(remote.count("/frame.png"), 1u);
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, OnlyOurTopPageWithTheTokenReachesTheBridge) {
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // The first two messages go through the frame's own handler, without a token and with one of the
  // right form but wrong value. The third comes from the top page but is an object, not JSON text.
  // Answers arrive as JSON text, hence the parsing.
  json r = ok_of(p.js(R"(
    // Frames never load the program's page (see FramesNeverNavigate), so an
    // empty frame of the page stands for any frame.
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    const w = frame.contentWindow;
    const post = (m) => w.webkit.messageHandlers.tarnbell.postMessage(JSON.stringify(m))
      .then((t) => JSON.parse(t));
    return {
      frameHasShell: typeof w.__TB_SHELL__,
      noToken: await post({ kind: "invoke", name: "data_dir", args: {} }),
      wrongToken: await post({ token: "0".repeat(48), kind: "invoke", name: "data_dir", args: {} }),
      notText: await window.webkit.messageHandlers.tarnbell.postMessage({ kind: "invoke" }).then((t) => JSON.parse(t)),
    };
  )"));
  EXPECT_EQ(r["frameHasShell"], "undefined");
  // The refusal of a wrong token is compared word for word. For the other two any error will do,
  // so their wording may change without breaking this test.
  EXPECT_EQ(r["wrongToken"], json({{"err", "Užklausa atmesta"}}));
  for (const char* key : {"noToken", "notText"}) EXPECT_TRUE(r[key].contains("err")) << r.dump();
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, FramesNeverNavigate) {
  Remote remote;
  ASSERT_GT(remote.port, 0);
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // Several ways for a frame to leave its document: a meta refresh, a click on a remote link, a
  // click on a link to the program's own page, and the `src` of a new frame, own and remote. The
  // sandbox allows no scripts, but "allow-same-origin" lets the page reach into the frame to
  // click. The 1.5 seconds give the attempts time to take effect.
  std::string code = R"(
    const base = "@BASE@";
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-same-origin";
    frame.srcdoc = '<html><head><meta http-equiv="refresh" content="0;url=' + base + '/refresh.html"></head>' +
      '<body><a id="a" href="' + base + '/link.html">x</a><a id="own" href="/index.html">y</a></body></html>';
    const loadedFrame = new Promise((r) => { frame.onload = r; });
    document.body.appendChild(frame);
    await loadedFrame;
    frame.contentDocument.getElementById("a").click();
    frame.contentDocument.getElementById("own").click();
    const own = document.createElement("iframe");
    own.src = "/index.html";
    document.body.appendChild(own);
    const away = document.createElement("iframe");
    away.src = base + "/away.html";
    document.body.appendChild(away);
    await new Promise((r) => setTimeout(r, 1500));
    return {
      frame: frame.contentWindow.location.href,
      own: own.contentWindow.location.href,
    };
  )";
  code.replace(code.find("@BASE@"), 6, remote.url(""));
  json r = ok_of(p.js(code));
  // A frame that stayed where it was still has the address it started with: about:srcdoc for the
  // one with inline content, about:blank for the one whose `src` was refused.
  EXPECT_EQ(r["frame"], "about:srcdoc") << r.dump();
  EXPECT_EQ(r["own"], "about:blank") << r.dump();
  EXPECT_EQ(ok_of(p.cmd("state"))["uri"], "tarnbell://app/index.html");
  EXPECT_EQ(remote.count("/refresh.html"), 0u);
  EXPECT_EQ(remote.count("/link.html"), 0u);
  EXPECT_EQ(remote.count("/away.html"), 0u);
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, EventsFromAnyThreadReachListenersUntilTheyUnlisten) {
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // Just the first listener's stop function is kept. The "mail-changed" listener stays to the end
  // and serves as the marker that shows when earlier events must have arrived.
  ok_of(p.js(R"(
    window.__got = [];
    window.__stop = await window.__TB_SHELL__.listen("update-available", (x) => window.__got.push(x));
    await window.__TB_SHELL__.listen("mail-changed", () => window.__got.push("mail"));
    return true;
  )"));
  // The payload holds a non-ASCII letter and U+2028, a line separator that older JavaScript did
  // not accept inside a string literal. Both have to arrive unchanged however the event is passed
  // to the page.
  ok_of(p.cmd("emit", {{"event", "update-available"}, {"payload", {{"current", "0.23.0"}, {"notes", "ą\u2028"}}}}));
  ok_of(p.cmd("emit", {{"event", "mail-changed"}}));
  // Polls until the page has at least `n` entries. After 30 seconds it returns what there is, and
  // the comparison at the end of the test reports the shortage.
  auto got_until = [&](size_t n) {
    json got;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      got = ok_of(p.js("return window.__got;"));
      if (got.size() >= n) break;
      std::this_thread::sleep_for(20ms);
    }
    return got;
  };
  // Both events must have arrived before the listener is removed. Otherwise the first could still
  // be on its way and be lost, and the final list would be one entry short.
  got_until(2);
  ok_of(p.js("window.__stop(); return true;"));
  // Events reach the page in the order they were emitted: once the second
  // "mail-changed" is there, the late one would have come before it.
  ok_of(p.cmd("emit", {{"event", "update-available"}, {"payload", "late"}}));
  ok_of(p.cmd("emit", {{"event", "mail-changed"}}));
  // The list should be the payload, "mail", "mail". Had the removed listener still been active,
  // "late" would be the third entry: the wait would end at three all the same, and the comparison
  // would fail.
  json got = got_until(3);
  // Compared without regard to key order.
  EXPECT_EQ(nlohmann::json::parse(got.dump()),
            nlohmann::json::array({nlohmann::json{{"current", "0.23.0"}, {"notes", "ą\u2028"}}, "mail", "mail"}));
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, DialogsAnswerThePage) {
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // The answers are set before the page asks, and they are used in order: the first goes to the
  // open dialog, the null to the save dialog. Swapping these two lines would swap the results.
  ok_of(p.cmd("dialog-answer", {{"answer", {"/tmp/a.pdf", "/tmp/b.png"}}}));
  ok_of(p.cmd("dialog-answer", {{"answer", nullptr}}));
  json r = ok_of(p.js(R"(
    return {
      open: await window.__TB_SHELL__.dialog.open({ multiple: true, directory: false }),
      save: await window.__TB_SHELL__.dialog.save({ defaultPath: "sąskaita.pdf" }),
    };
  )"));
  // A braced list of two plain strings becomes a JSON array; only a list made wholly of key and
  // value pairs becomes an object.
  EXPECT_EQ(r["open"], json({"/tmp/a.pdf", "/tmp/b.png"}));
  EXPECT_TRUE(r["save"].is_null());
  EXPECT_EQ(p.quit(), 0);
}

// WebKitGTK gives the page no picture from the clipboard: the window reads it
// and hands the page a PNG.
TEST_F(DesktopTest, ClipboardPictureReachesThePage) {
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // decode() rejects when the data is no valid picture, so a broken one shows as an error answer
  // and not as a size of 0. The size is taken from the decoded picture, not from anything the
  // window claims about it.
  const char* read = R"(
    const r = await window.__TB_SHELL__.dialog.clipboardImage();
    if (r === null) return null;
    const i = new Image();
    i.src = r.data_url;
    await i.decode();
    return { name: r.name, type: r.type, w: i.naturalWidth, h: i.naturalHeight };
  )";
  // The sides differ so that a swap of width and height would be noticed.
  ok_of(p.cmd("clipboard-image", {{"w", 120}, {"h", 45}}));
  EXPECT_EQ(nlohmann::json::parse(ok_of(p.js(read)).dump()),
            nlohmann::json({{"name", "image.png"}, {"type", "image/png"}, {"w", 120}, {"h", 45}}));
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, CloseHidesAndASecondLaunchShowsTheSameWindow) {
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // Two marks that a reload would wipe out: a variable in the page's memory and an element in its
  // document. Finding both after the window is back proves that the page lived on while hidden.
  ok_of(p.js(R"(
    window.__mark = 42;
    const note = document.createElement("p");
    note.id = "note";
    note.textContent = "state";
    document.body.appendChild(note);
    return true;
  )"));
  json closed = ok_of(p.cmd("close"));
  EXPECT_FALSE(closed["visible"]);
  EXPECT_FALSE(closed["mapped"]);

  // The real program, started again, hands over to the running one and ends.
  int rc = desktop::wait_for(desktop::spawn({(desktop::build_dir() / "tarnbell").string()}, d->env(), false).pid, 30s);
  EXPECT_EQ(rc, 0);
  // The second program's end does not say that the running one has already shown its window, so
  // the state is polled instead of read once.
  json shown = state_until(p, [](const json& s) { return s["mapped"] == true; });
  EXPECT_TRUE(shown["visible"]);
  EXPECT_TRUE(shown["mapped"]);
  EXPECT_EQ(ok_of(p.js("return [window.__mark, document.getElementById('note').textContent];")),
            json({42, "state"}));
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, HiddenStartMapsNoWindowUntilStartedAgain) {
  // The flag stands between two unknown arguments, so it has to be recognised at any place and the
  // others must do no harm.
  desktop::Probe p(*d, {"x", "--hidden", "y"});
  // Once the page has loaded, a shown window would long have been mapped.
  ASSERT_TRUE(loaded(p));
  json s = ok_of(p.cmd("state"));
  EXPECT_FALSE(s["visible"]);
  EXPECT_FALSE(s["mapped"]);
  int rc = desktop::wait_for(desktop::spawn({(desktop::build_dir() / "tarnbell").string()}, d->env(), false).pid, 30s);
  EXPECT_EQ(rc, 0);
  // state_until returns its last state even when time runs out, so the expectation on "mapped" is
  // what makes a window that stayed hidden fail the test.
  EXPECT_TRUE(state_until(p, [](const json& s) { return s["mapped"] == true; })["mapped"]);
  EXPECT_EQ(p.quit(), 0);
}

// New mail is found by the page's own timer while the window is closed
// (hidden), so a hidden page's timers must keep their pace: a 100 ms
// interval still fires about ten times a second, not once.
TEST_F(DesktopTest, AHiddenWindowsTimersKeepTheirPace) {
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  json closed = ok_of(p.cmd("close"));
  // Fatal, since the pace of a window that is still shown would prove nothing about hidden ones.
  ASSERT_FALSE(closed["mapped"]);
  // A slowed page's timers fire about once a second whatever they ask for.
  // A busy page (still starting, a loaded machine) may also delay ticks for
  // a while, so the check looks for one second in up to ten with the pace
  // of an unthrottled 100 ms timer, five ticks or more.
  json ticks = ok_of(p.js(R"(
    const hidden = document.visibilityState;
    // The slowing starts a moment after the page is hidden.
    await new Promise((r) => setTimeout(r, 2000));
    const times = [];
    const timer = setInterval(() => times.push(performance.now()), 100);
    const start = performance.now();
    let best = 0;
    while (best < 5 && performance.now() - start < 10000) {
      await new Promise((r) => setTimeout(r, 250));
      for (let i = 0, j = 0; i < times.length; i++) {
        while (j < times.length && times[j] - times[i] < 1000) j++;
        best = Math.max(best, j - i);
      }
    }
    clearInterval(timer);
    return [hidden, best, times.length, Math.round(performance.now() - start)];
  )"));
  // The page itself has to know that it is hidden; without that, the engine would have no reason
  // to slow its timers and the count below would pass for nothing.
  EXPECT_EQ(ticks[0], "hidden");
  // `best` is the largest number of ticks within one second. For each tick i, j moves to the first
  // tick at least 1000 ms later, and j - i ticks lie in between, i included. Ticks at 0, 100, ...
  // 1000 give 10 for i = 0; slowed ticks at 0, 1000, 2000 give 1.
  EXPECT_GE(ticks[1].get<int>(), 5) << ticks.dump();
  EXPECT_EQ(p.quit(), 0);
}

// The real interface in the real window: once the settings need no set-up
// screen, the page shows the sidebar with its folders, in the stored theme.
TEST_F(DesktopTest, MainWindowShowsTheFoldersInTheStoredTheme) {
  const fs::path artifacts = desktop::build_dir() / "test-artifacts";
  fs::create_directories(artifacts);
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // A mailbox to read: without one the window opens on the settings, where
  // mailboxes are added.
  {
    // The store is opened in a block of its own, so the test's handle on the database is given up
    // before the page is asked to save anything.
    auto main_store = db::Db::open(d->data_dir() / "selvas.sqlite3");
    ASSERT_TRUE(main_store.ok()) << main_store.error();
    ASSERT_TRUE((*main_store)->set_setting("account_email", "ona@tarnbell.test").ok());
  }
  // Stores the settings and the theme, then reloads the page, as a start does.
  auto store = [&](const char* theme) {
    // The theme is pasted between two raw strings that end and begin with a quotation mark, so the
    // page sees `theme: "dark"`. Spreading the present settings and preferences first keeps the
    // fields that the test does not set. The reload is put off with a timer, so that the script's
    // answer can leave before its page goes away.
    json saved = p.js(std::string(R"(
      const s = await window.__TB_SHELL__.invoke("get_settings", {});
      const input = { ...s, google_client_id: "bandymas.apps.googleusercontent.com", ai_provider: "claude_code" };
      await window.__TB_SHELL__.invoke("save_settings", { input });
      const prefs = (await window.__TB_SHELL__.invoke("get_prefs", {})) ?? {};
      await window.__TB_SHELL__.invoke("save_prefs", { prefs: { ...prefs, theme: ")") + theme + R"(" } });
      window.__beforeReload = true;
      setTimeout(() => location.reload(), 0);
      return true;)");
    // Inside a lambda a failed ASSERT leaves just the lambda. The test body goes on to shown().
    ASSERT_EQ(ok_of(saved), true);
  };
  auto shown = [&](const char* theme, bool dark) {
    json seen;
    // At most 200 rounds with a pause of 100 ms, so about 20 seconds plus the time the calls take.
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(100ms);
      // Until the reload has replaced the page, the old one still answers.
      json answer = p.js(R"(
        if (window.__beforeReload) return null;
        return { folders: [...document.querySelectorAll("nav [data-folder]")].map((e) => e.textContent),
                 dark: document.documentElement.classList.contains("dark") };)");
      // Two cases are passed over: an error, when the page went away during the call, and null,
      // from the old page. The reload gives the page a new window object, so `__beforeReload` is
      // gone exactly when the new page answers.
      if (!answer.contains("ok") || answer["ok"].is_null()) continue;  // the page is reloading
      seen = answer["ok"];
      // Both are needed: the theme may be set before the folder list has been drawn, and the
      // folders alone would not show that the stored theme was applied.
      if (seen["folders"].size() > 0 && seen["dark"] == dark) break;
    }
    std::string folders = seen["folders"].dump();
    // The dump leaves non-ASCII letters as they are, so the names can be searched for directly in
    // its text.
    for (const char* name : {"Gautieji", "Išsiųsti", "Juodraščiai"})
      EXPECT_NE(folders.find(name), std::string::npos) << theme << ": " << folders;
    EXPECT_EQ(seen["dark"], dark) << theme;
    // Two frames later the page has painted what it holds now.
    ok_of(p.js("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;"));
    const fs::path shot = artifacts / (std::string("main-window-") + theme + ".png");
    ASSERT_TRUE(desktop::screenshot(*d, shot));
    // The window's present size limits the measurement to the window; the bare display around it
    // would otherwise pull the mean towards its own shade.
    json state = ok_of(p.cmd("state"));
    auto brightness = desktop::mean_brightness(shot, state.value("width", 0), state.value("height", 0));
    ASSERT_TRUE(brightness.has_value());
    // The gap between 0.4 and 0.6 makes a middling grey picture fail in either theme.
    if (dark)
      EXPECT_LT(*brightness, 0.4) << theme;
    else
      EXPECT_GT(*brightness, 0.6) << theme;
    // The brightness check alone would pass an evenly filled window. A count that could not be
    // made is taken as 0 and fails too.
    EXPECT_GT(desktop::colour_count(shot).value_or(0), 50u) << theme << ": the window looks blank";
  };
  // Light first, then dark, so that both directions of the check are used and the second round
  // passes only if the newly stored theme replaced the first.
  store("light");
  shown("light", false);
  store("dark");
  shown("dark", true);
  EXPECT_EQ(p.quit(), 0);
}

// Whether the page sees the system as dark, once it equals `want` (or the
// time is up): the media query the "Pagal sistemą" theme follows, and the
// theme it chose.
json page_dark_until(desktop::Probe& p, bool want) {
  json seen;
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    // The raw string has the delimiter "js" because the script contains a closing bracket followed
    // by a quotation mark, which would end a plain one.
    json a = p.js(R"js(return { query: matchMedia("(prefers-color-scheme: dark)").matches,
                                page: document.documentElement.classList.contains("dark") };)js");
    // An error answer is simply tried again, as the page may be loading. If no answer ever
    // succeeds, the function returns null.
    if (a.contains("ok")) {
      seen = a["ok"];
      // The media query changes first and the page's class follows from it, so waiting for the
      // query alone could return before the page has reacted.
      if (seen["query"] == want && seen["page"] == want) break;
    }
    std::this_thread::sleep_for(100ms);
  }
  return seen;
}

// The media query and the page's theme both say `want`.
void expect_dark(desktop::Probe& p, bool want, const char* when) {
  // The values are checked again because page_dark_until also returns when its time is up. Two
  // separate expectations show which half lagged: the engine's query or the page's theme.
  json seen = page_dark_until(p, want);
  EXPECT_EQ(seen["query"], want) << when << ": " << seen.dump();
  EXPECT_EQ(seen["page"], want) << when << ": " << seen.dump();
}

// The page in the "Pagal sistemą" theme, reloaded as a start does.
void use_system_theme(desktop::Probe& p) {
  ok_of(p.js(R"(
    const prefs = (await window.__TB_SHELL__.invoke("get_prefs", {})) ?? {};
    await window.__TB_SHELL__.invoke("save_prefs", { prefs: { ...prefs, theme: "system" } });
    localStorage.setItem("theme", "system");
    return true;)"));
}

TEST_F(DesktopTest, SystemThemeFollowsGnomesColourSchemeLive) {
  // The settings as GNOME keeps them, in a file both programs watch.
  d->set_env("GSETTINGS_BACKEND", "keyfile");
  // Gives the tool's exit status, 0 for success. It runs with the same env() as the probe, so both
  // use the same settings backend and home.
  auto gsettings = [&](const char* value) {
    return desktop::wait_for(
        desktop::spawn({"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", value}, d->env(), false).pid,
        30s);
  };
  // Started after set_env(), since a process takes its environment when it starts; a later change
  // would not reach it.
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  use_system_theme(p);
  // Settles on light before the first change. Without this start, a page that was dark all along
  // would pass the next check.
  EXPECT_EQ(page_dark_until(p, false)["page"], false);
  ASSERT_EQ(gsettings("prefer-dark"), 0);
  expect_dark(p, true, "dark");
  ASSERT_EQ(gsettings("default"), 0);
  expect_dark(p, false, "light");
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, SystemThemeFollowsTheDesktopPortalLive) {
  // Atomic, because the handler reads it on the service's thread while the test changes it. It is
  // declared before the service, and so outlives the handler that refers to it.
  std::atomic<unsigned> scheme{1};  // prefer dark
  desktop::BusService portal(*d, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                             R"(<node><interface name="org.freedesktop.portal.Settings">
                                  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
                                    <arg type="v" direction="out"/></method>
                                  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
                                </interface></node>)",
                             [&](const std::string& method, GVariant* params) -> GVariant* {
                               // "&s" lends pointers into `params`, so nothing is freed here and
                               // the strings are good only for the length of the call. The format
                               // fits because Read, with two strings, is the one method that the
                               // XML declares.
                               const char *ns = nullptr, *key = nullptr;
                               g_variant_get(params, "(&s&s)", &ns, &key);
                               // Any other setting gets an error reply, as from a portal that does
                               // not know it, and the program has to cope with that.
                               if (method != "Read" || std::string(ns) != "org.freedesktop.appearance" ||
                                   std::string(key) != "color-scheme")
                                 return nullptr;
                               // As the portal answers Read: the value inside two variants.
                               return g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme)));
                             });
  // The service must own its name before the probe starts, so that the program finds it at its
  // first question. No SettingChanged has been sent by then: the first dark result comes from
  // Read.
  ASSERT_TRUE(portal.ok());
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  use_system_theme(p);
  expect_dark(p, true, "dark");
  // The value is stored before the signal goes out. A program that answers the signal by calling
  // Read again then gets the new value and not the old one.
  auto change = [&](unsigned value) {
    scheme = value;
    portal.emit("org.freedesktop.portal.Settings", "SettingChanged",
                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(value)));
  };
  // The change from 1 to 2 and back makes each step depend on its own signal; the program is not
  // restarted in between.
  change(2);  // prefer light
  expect_dark(p, false, "light");
  change(1);
  expect_dark(p, true, "dark");
  EXPECT_EQ(p.quit(), 0);
}

// A notification names the program (icon, desktop entry); its click shows
// the hidden window.
TEST_F(DesktopTest, NotificationCarriesTheProgramsIconAndItsClickShowsTheWindowAndItsThread) {
  struct Shown {
    std::string icon, entry;
    std::vector<std::string> actions;
  };
  // The mutex and the result are declared before the server, so they outlive its thread. The
  // handler fills `shown` there, and the test reads it under the same lock.
  std::mutex mu;
  std::optional<Shown> shown;
  desktop::BusService server(
      *d, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      R"(<node><interface name="org.freedesktop.Notifications">
           <method name="GetCapabilities"><arg type="as" direction="out"/></method>
           <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
             <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
           <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
             <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
             <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
             <arg type="u" direction="out"/></method>
           <method name="CloseNotification"><arg type="u" direction="in"/></method>
           <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
           <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
         </interface></node>)",
      [&](const std::string& method, GVariant* params) -> GVariant* {
        // "^as" builds the array from a C array that ends in a null pointer, which is why `caps`
        // has one.
        if (method == "GetCapabilities") {
          const char* caps[] = {"actions", "body", nullptr};
          return g_variant_new("(^as)", caps);
        }
        if (method == "GetServerInformation") return g_variant_new("(ssss)", "bandymas", "tarnbell", "1", "1.2");
        // A method without results still needs a reply: the empty tuple. nullptr would be sent as
        // an error.
        if (method == "CloseNotification") return g_variant_new("()");
        if (method != "Notify") return nullptr;
        const char *icon = nullptr, *entry = nullptr;
        GVariant* actions = nullptr;
        GVariant* hints = nullptr;
        // Null pointers skip the arguments the test does not look at. "&s" lends its strings,
        // whereas "@as" and "@a{sv}" hand over new references, which are given back below.
        g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", nullptr, nullptr, &icon, nullptr, nullptr, &actions, &hints,
                      nullptr);
        Shown got{icon, "", {}};
        // The lent string lies inside `hints` and is copied into `got.entry` before `hints` is
        // released. Without the hint the entry stays empty and the test's comparison fails.
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) got.entry = entry;
        gsize n = 0;
        // g_variant_get_strv allocates just the array; its strings still belong to `actions`. So
        // they are copied first, then the array is freed with g_free, and `actions` is released
        // last.
        const char** list = g_variant_get_strv(actions, &n);
        got.actions.assign(list, list + n);
        g_free(list);
        g_variant_unref(actions);
        g_variant_unref(hints);
        std::lock_guard lock(mu);
        shown = got;
        // The notification's id. The click sent later has to carry the same 7, or the program
        // could not match it to this notification.
        return g_variant_new("(u)", 7u);
      });
  ASSERT_TRUE(server.ok());
  desktop::Probe p(*d, {"--hidden"});
  ASSERT_TRUE(loaded(p));
  // The listener is in place before the notification is sent, so the event of the click cannot
  // come too early to be heard. The probe starts hidden, so that a mapped window later on can be
  // put down to the click.
  ok_of(p.js(R"(
    window.__opened = [];
    await window.__TB_SHELL__.listen("open-thread", (x) => window.__opened.push(x));
    return true;
  )"));
  ok_of(p.cmd("notify", {{"title", "Ona"}, {"body", "Susitikimas"}, {"account_id", "main"}, {"thread_id", "t9"}}));
  {
    // Read once, without polling: the test relies on the "notify" command answering after the
    // server has received the Notify call.
    std::lock_guard lock(mu);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->icon, "lt.brindle.tarnbell");
    EXPECT_EQ(shown->entry, "lt.brindle.tarnbell");
    // Actions come as a flat list of key and label in turn, so one action makes two entries. The
    // key "default" stands for a click on the notification itself.
    ASSERT_GE(shown->actions.size(), 2u);
    EXPECT_EQ(shown->actions[0], "default");
  }
  // Showing a notification must not bring up the window. This also makes the next check mean
  // something, as the window is known to be unmapped just before the click.
  EXPECT_FALSE(ok_of(p.cmd("state"))["mapped"]);
  server.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", 7u, "default"));
  EXPECT_TRUE(state_until(p, [](const json& s) { return s["mapped"] == true; })["mapped"]);
  json opened;
  // The event may reach the page after the window is mapped, so it is polled for separately.
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    opened = ok_of(p.js("return window.__opened;"));
    if (!opened.empty()) break;
    std::this_thread::sleep_for(20ms);
  }
  // The whole list is compared, so a click that opened the thread twice would fail as well. Going
  // through the plain json type makes the order of the keys irrelevant.
  EXPECT_EQ(nlohmann::json::parse(opened.dump()),
            nlohmann::json::array({nlohmann::json{{"account_id", "main"}, {"thread_id", "t9"}}}));
  EXPECT_EQ(p.quit(), 0);
}

TEST_F(DesktopTest, PageStorageSurvivesARestartInTheDataFolder) {
  {
    desktop::Probe p(*d);
    ASSERT_TRUE(loaded(p));
    // A key of its own: the page itself keeps the theme under "theme".
    EXPECT_EQ(ok_of(p.js("const v = localStorage.getItem('probe-note'); localStorage.setItem('probe-note', 'kept'); return v;")),
              nullptr);
    // The first program has to end before the second is made below; while it ran, the second would
    // meet a running instance and not do a start of its own.
    EXPECT_EQ(p.quit(), 0);
  }
  EXPECT_TRUE(fs::is_directory(d->data_dir() / "webview"));
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  EXPECT_EQ(ok_of(p.js("return localStorage.getItem('probe-note');")), "kept");
  EXPECT_EQ(p.quit(), 0);
}

// The page's text is drawn in the desktop's interface font (GTK's font
// setting), measured by the width of one line in the page's own family.
TEST_F(DesktopTest, PageTextIsInTheDesktopsInterfaceFont) {
  fs::create_directories(d->home() / "config" / "gtk-3.0");
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // probe, made next, reads its settings.
  std::ofstream(d->home() / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-font-name=DejaVu Sans Mono 11\n";
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // The same line is measured in three families: the page's computed one and the two DejaVu fonts
  // by name. A fixed-width font and a proportional one give different widths, so the width tells
  // which font was really used and not merely which was named.
  json widths = ok_of(p.js(R"(
    const width = (family) => {
      const line = document.createElement("span");
      line.style.font = `20px ${family}`;
      line.textContent = "Gautieji laiškai: ąčęėįšųūž";
      document.body.append(line);
      const w = line.getBoundingClientRect().width;
      line.remove();
      return w;
    };
    return { page: width(getComputedStyle(document.body).fontFamily),
             mono: width('"DejaVu Sans Mono"'), sans: width('"DejaVu Sans"') };)"));
  // A missing family falls back to another font. If both are missing, both lines come out in the
  // fallback and equally wide, and the comparison could not tell the fonts apart.
  if (widths["mono"] == widths["sans"]) GTEST_SKIP() << "this machine lacks the DejaVu fonts: " << widths.dump();
  EXPECT_EQ(widths["page"], widths["mono"]) << widths.dump();
  EXPECT_EQ(p.quit(), 0);
}

}  // namespace

namespace {

// Declared ahead because refused_start() needs it; the definition stands further down.
int xdotool(const desktop::Desktop& d, std::vector<std::string> args);

// The visible windows of the test's display with this title (a pattern).
// By title, not by process: a program that believes it runs sandboxed
// gives its windows no process id.
std::set<std::string> windows_titled(const desktop::Desktop& d, const std::string& title) {
  // Started with pipes, as the window ids come on the tool's stdout. A failed start gives an empty
  // set, the same as no window found.
  auto proc = desktop::spawn({"xdotool", "search", "--onlyvisible", "--name", title}, d.env(), true);
  if (proc.pid < 0) return {};
  close(proc.in);
  std::string text;
  char buf[256];
  // The output is read to its end before the process is waited for. The other way round, a child
  // that filled the pipe would block on writing while this side waited for it to exit.
  for (ssize_t n; (n = read(proc.out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(proc.out);
  desktop::wait_for(proc.pid, 30s);
  std::set<std::string> ids;
  std::istringstream lines(text);
  // One id per line. The set lets the caller compare two moments and drops an id that is listed
  // twice.
  for (std::string id; std::getline(lines, id);)
    if (!id.empty()) ids.insert(id);
  return ids;
}

// How a refused start's dialog is ended: its button (Return), or a TERM to
// the program while it shows, as a session's logout sends.
enum class DialogEnd { key, term };

// A start that cannot go on says why in a dialog (a launcher has no
// terminal) and on stderr; closing the dialog, or a TERM, ends the program
// with 1 at once. Gives the stderr text, or fails when no dialog came. The
// dialog is the window titled so that was not on the display before the start.
std::string refused_start(const desktop::Desktop& d, const std::vector<std::string>& env, DialogEnd end_by) {
  const fs::path log = d.home() / "stderr.txt";
  const std::string title = "^Tarnbell$";
  // Taken before the start, because a probe that is already running may have a window of the same
  // title. The refused program's dialog is then the id that is new.
  const auto before = windows_titled(d, title);
  auto proc = desktop::spawn({(desktop::build_dir() / "tarnbell").string()}, env, false, log.string());
  std::string dialog;
  // Ends as soon as a new window appears, or after 30 seconds. The process is not asked whether it
  // still lives, so a start that ends without a dialog shows up as "no dialog".
  for (auto end = std::chrono::steady_clock::now() + 30s; dialog.empty() && std::chrono::steady_clock::now() < end;) {
    for (const auto& id : windows_titled(d, title))
      if (!before.contains(id)) dialog = id;
    if (dialog.empty()) std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(dialog.empty()) << "no dialog";
  // Without a dialog there is no window to send the key to. The failure has been recorded by then,
  // and the function goes on to collect the exit status and the text.
  if (!dialog.empty() && end_by == DialogEnd::key) {
    // With --sync the tool waits until the window has the focus before it sends Return; otherwise
    // the key could go to another window, such as that of a running probe.
    EXPECT_EQ(xdotool(d, {"windowfocus", "--sync", dialog, "key", "Return"}), 0);
  }
  if (end_by == DialogEnd::term) ::kill(proc.pid, SIGTERM);
  // A TERM has to end the program promptly, hence the shorter limit. Both ways must give exit
  // status 1, the sign of a start that failed.
  EXPECT_EQ(desktop::wait_for(proc.pid, end_by == DialogEnd::term ? 10s : 60s), 1);
  // Read after the process has ended, so that all it wrote is in the file.
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(DesktopTest, AMainStoreThatIsNotADatabaseStopsTheProgram) {
  fs::create_directories(d->data_dir());
  // 4096 times the letter x: a file that exists and has a plausible size but lacks the header of
  // an SQLite database, so it cannot be taken for a new, empty one.
  std::ofstream(d->data_dir() / "selvas.sqlite3") << std::string(4096, 'x');
  // Both ways of ending the dialog run against the same file. The second round also shows that the
  // refused start did not replace it with a usable database.
  for (auto end_by : {DialogEnd::key, DialogEnd::term}) {
    std::string text = refused_start(*d, d->env(), end_by);
    EXPECT_NE(text.find("Nepavyko paruošti programos: DB klaida: "), std::string::npos) << text;
  }
}

TEST_F(DesktopTest, ASecondStartWithoutTheSessionBusIsRefusedInADialog) {
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // A changed copy: the refused starts get the unusable bus, while the running probe keeps the
  // real one. The old entry is removed first, since a name given twice would leave it open which
  // value counts.
  auto env = d->env();
  std::erase_if(env, [](const std::string& e) { return e.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus");
  for (auto end_by : {DialogEnd::key, DialogEnd::term}) {
    std::string text = refused_start(*d, env, end_by);
    EXPECT_NE(text.find("Nepavyko paruošti programos: programa jau veikia"), std::string::npos) << text;
  }
  // The running one goes on.
  EXPECT_TRUE(ok_of(p.cmd("state"))["mapped"]);
  EXPECT_EQ(p.quit(), 0);
}

// The compose view in the real window, keys typed through the X server as a
// user's keyboard would: WebKitGTK's editing, not the browser tests' one.
class ComposeWindowPeers : public testing_support::PeersTest {
 protected:
  // The base class prepares the mail servers first. Its fatal failure does not stop this function
  // by itself, so it is asked about before a desktop is started for nothing.
  void SetUp() override {
    PeersTest::SetUp();
    if (HasFatalFailure()) return;
    if (!fs::exists(desktop::build_dir() / "tarnbell_probe")) GTEST_SKIP() << "built without the desktop shell";
    if (web::asset_table().empty()) GTEST_SKIP() << "built without the interface";
    d = std::make_unique<desktop::Desktop>();
    ASSERT_TRUE(d->ok()) << "no Xvfb display or session bus";
  }
  // Makes a mailbox of the user current (after `extra`, a script run before
  // the page reloads) and reloads the page, as a start does; its address.
  json add_mailbox(desktop::Probe& p, const testing_support::PeerUser& user, const std::string& name,
                   const std::string& extra = "") {
    // The address is also the user name for signing in. Host and ports come from the test's
    // servers, as they are not fixed.
    const json account = {{"email", user.email},       {"name", name},
                          {"username", user.email},    {"password", user.password},
                          {"imap_host", peers().host}, {"imap_port", peers().imap_port},
                          {"smtp_host", peers().host}, {"smtp_port", peers().smtps_port}};
    // The steps depend on each other: the settings are stored, the account is added, its id is
    // looked up by address, and it is made the active one if it is not yet. `extra` then runs on
    // that account. JSON text is also a valid JavaScript expression, so the dumped account can be
    // pasted in.
    return p.js(R"(
      const shell = window.__TB_SHELL__;
      await shell.invoke("save_settings", { input: { google_client_id: "shell-client.apps.googleusercontent.com",
        ai_provider: "claude_code", model: "", user_name: "Ona", signature: "", summary_lang: "lietuvių" } });
      const email = await shell.invoke("add_imap_account", { input: )" + account.dump() + R"( });
      const list = await shell.invoke("list_accounts", {});
      const id = list.accounts.find((a) => a.email === email).id;
      if (list.active !== id) await shell.invoke("switch_account", { id });
      )" + extra + R"(
      window.__beforeReload = true;
      setTimeout(() => location.reload(), 10);
      return email;
    )");
  }
  std::unique_ptr<desktop::Desktop> d;
};

// Runs `code` until it answers something other than null or false.
json until(desktop::Probe& p, const std::string& code, std::chrono::milliseconds limit = 20s) {
  json last;
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    last = p.js(code);
    // Errors are tried again, as they are normal while a page reloads. Only null and false count
    // as "not yet": 0 or an empty string would be taken as an answer.
    if (last.contains("ok") && !last["ok"].is_null() && last["ok"] != false) return last["ok"];
    std::this_thread::sleep_for(100ms);
  }
  // The failure is recorded here, so callers need not check for it. An empty object is returned
  // because value() can be called on it, while on null it would throw.
  ADD_FAILURE() << "never answered: " << code << "\nlast: " << last.dump();
  return json::object();
}

int xdotool(const desktop::Desktop& d, std::vector<std::string> args) {
  // The name is put in front as the first argument, so callers list just the tool's own commands.
  // The result is its exit status.
  args.insert(args.begin(), "xdotool");
  return desktop::wait_for(desktop::spawn(args, d.env(), false).pid, 30s);
}

// Opens the compose view and focuses its body; true once it has the focus.
const char* kOpenCompose = R"(
  const body = document.querySelector('[data-testid="compose-view"] [role="textbox"]');
  if (!body) {
    const b = [...document.querySelectorAll("button")].find((x) => x.textContent.includes("Naujas laiškas") && !x.disabled);
    b?.click();
    return false;
  }
  body.focus();
  return document.activeElement === body;
)";

// An editor may hold a space at the end of a line as a no-break space, so these are turned into
// plain ones before comparing. `kept` is the body of the draft in the page's storage, or null when
// there is none; without a compose view the whole result is null.
const char* kBodyText = R"(
  const body = document.querySelector('[data-testid="compose-view"] [role="textbox"]');
  const kept = JSON.parse(localStorage.getItem("draft:new") ?? "{}").body ?? null;
  return body ? { shown: body.innerText.replace(/\u00a0/g, " "), kept } : null;
)";

TEST_F(ComposeWindowPeers, TypedSmileyBecomesAnEmojiAndAReloadKeepsTheLocalDraft) {
  const auto user = peers().new_user();
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  json added = ok_of(add_mailbox(p, user, "Rašytoja"));
  ASSERT_EQ(added, user.email);
  // The flag is missing from the new page's window, and "complete" rules out one that is still
  // loading. Without this wait the next script could run in the page about to be replaced.
  until(p, "return !window.__beforeReload && document.readyState === 'complete';");
  // It takes at least two rounds when the view is closed: the first clicks the button and returns
  // false, a later one finds the text box, focuses it and returns true.
  ASSERT_EQ(until(p, kOpenCompose), true);

  // Keys go to the window that has the X focus.
  ASSERT_EQ(xdotool(*d, {"search", "--sync", "--onlyvisible", "--name", "Tarnbell", "windowfocus", "--sync"}), 0);
  // The colon, the bracket and the space are typed as three keys, 60 ms apart, so the editor
  // handles each as it comes. The space has to survive after the emoji.
  ASSERT_EQ(xdotool(*d, {"type", "--delay", "60", ":) "}), 0);
  // The script is wrapped in a function, so that its `return` gives a value to test. The wait is
  // for the stored draft, which may be written some time after the text appears; what the view
  // shows is compared afterwards.
  json typed = until(p, "const t = (() => {" + std::string(kBodyText) + "})(); return t && t.kept === '🙂 ' ? t : null;");
  EXPECT_EQ(typed.value("shown", ""), "🙂 ") << typed.dump();

  const fs::path artifacts = desktop::build_dir() / "test-artifacts";
  fs::create_directories(artifacts);
  EXPECT_TRUE(desktop::screenshot(*d, artifacts / "shell-compose.png"));

  ok_of(p.js("window.__beforeReload = true; setTimeout(() => location.reload(), 10); return true;"));
  until(p, "return !window.__beforeReload && document.readyState === 'complete';");
  ASSERT_EQ(until(p, kOpenCompose), true);
  // The other way round from above: it waits until the view shows the text again, then compares
  // the stored draft. Both must have outlived the reload.
  json kept = until(p, "const t = (() => {" + std::string(kBodyText) + "})(); return t && t.shown === '🙂 ' ? t : null;");
  EXPECT_EQ(kept.value("kept", ""), "🙂 ") << kept.dump();
  // A mailbox sync may still be running: the exit waits for it cleanly.
  EXPECT_EQ(p.quit(), 0);
}

// A mailbox of a few letters, synchronised from the mail server into the
// real window: the thread list shows them (the README's picture is this
// test's screenshot, so its mailbox has a plain name of its own, the one
// user of that name on the servers).
TEST_F(ComposeWindowPeers, MainWindowListsTheSynchronisedLetters) {
  // A fixed address and the servers' shared password, instead of a fresh user from new_user(),
  // because the name is seen in the picture.
  const testing_support::PeerUser user{"ona@" + peers().domain, peers().shared_password};
  const struct {
    const char *from, *subject, *body;
  } letters[] = {
      {"Rūta Petrauskienė <ruta@pavyzdys.lt>", "Ketvirčio ataskaita", "Sveiki, siunčiu ataskaitos juodraštį."},
      {"Jonas Kazlauskas <jonas@pavyzdys.lt>", "Susitikimas ketvirtadienį", "Ar tinka 14 val.?"},
      {"Biblioteka <info@biblioteka.lt>", "Knygos grąžinimo priminimas", "Primename grąžinti knygą."},
      {"Aistė Vaitkutė <aiste@pavyzdys.lt>", "Nuotraukos iš kelionės", "Įkėliau nuotraukas į bendrą aplanką."},
      {"Mantas Jankauskas <mantas@pavyzdys.lt>", "Dėl buto nuomos", "Sutartį atsiųsiu rytoj."},
      {"Elektra <saskaitos@elektra.lt>", "Gruodžio sąskaita", "Jūsų gruodžio sąskaita paruošta."},
  };
  // Goes up by 7 for each letter, so the six are dated 09:00, 09:07, up to 09:35. It is also part
  // of the Message-ID, which makes each letter a message of its own.
  int minute = 0;
  for (const auto& l : letters) {
    // The minute gets a leading zero below 10, so 7 gives "09:07". The empty line after the last
    // header starts the body, and lines end in CR and LF as mail requires.
    std::string raw = std::string("From: ") + l.from + "\r\nTo: " + user.email + "\r\nSubject: " + l.subject +
                      "\r\nDate: Wed, 16 Dec 2026 09:" + (minute < 10 ? "0" : "") + std::to_string(minute) +
                      ":00 +0200\r\nMessage-ID: <laiskas" + std::to_string(minute) +
                      "@pavyzdys.lt>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                      l.body + "\r\n";
    // All letters are delivered before the program starts, so a single synchronisation can find
    // them all.
    ASSERT_TRUE(peers().deliver(user.email, raw).ok());
    minute += 7;
  }
  desktop::Probe p(*d);
  ASSERT_TRUE(loaded(p));
  // The synchronisation is the `extra` script and is awaited before the reload, so the new page
  // can list letters that are already stored.
  ASSERT_EQ(ok_of(add_mailbox(p, user, "Ona Rašytoja", "await shell.invoke(\"sync\", {});")), user.email);
  until(p, "return !window.__beforeReload && document.readyState === 'complete';");
  // All three texts must be there at once: the first letter's subject and sender and the last
  // one's subject. The limit is a minute, longer than usual.
  json shown = until(p, R"(
    const text = document.body.innerText;
    return ["Ketvirčio ataskaita", "Gruodžio sąskaita", "Rūta Petrauskienė"].every((t) => text.includes(t)) ? text : null;
  )", 60s);
  EXPECT_TRUE(shown.is_string()) << shown.dump();
  // Finding the text in the document does not mean that it has been drawn. After two frames the
  // picture shows it.
  ok_of(p.js("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;"));
  const fs::path artifacts = desktop::build_dir() / "test-artifacts";
  fs::create_directories(artifacts);
  EXPECT_TRUE(desktop::screenshot(*d, artifacts / "main-window-mailbox.png"));
  EXPECT_EQ(p.quit(), 0);
}

}  // namespace
