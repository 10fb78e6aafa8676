import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startSession, type Session } from "./harness";

let s: Session;

beforeAll(async () => {
  s = await startSession();
});

afterAll(async () => {
  await s?.close();
});

type Probe = { got: unknown[]; stop: () => void };

describe("the page over the browser transport", () => {
  test("loads the embedded page with the shim before its own scripts", async () => {
    await s.page.waitForFunction(() => document.getElementById("root") !== null);
    expect(await s.page.title()).toBe("Tarnbell");
    expect(await s.page.evaluate(() => typeof window.__TB_SHELL__?.invoke)).toBe("function");
  });

  test("invoke round trip through the real dispatcher", async () => {
    const answer = await s.page.evaluate(() => window.__TB_SHELL__!.invoke("data_dir", {}));
    expect(answer).toMatch(/lt\.brindle\.tarnbell$/);
  });

  test("an error string reaches the page unchanged", async () => {
    const rejected = await s.page.evaluate(() =>
      window.__TB_SHELL__!.invoke("no_such_command", {}).then(
        () => "resolved",
        (e: unknown) => e,
      ),
    );
    expect(rejected).toBe("Command no_such_command not found");
  });

  test("a failure the core gave a kind comes as an Error of its text with the kind beside it", async () => {
    const rejected = await s.page.evaluate(() =>
      window.__TB_SHELL__!.invoke("import_gmail_signature", {}).then(
        () => null,
        (e: unknown) => (e instanceof Error ? { message: e.message, kind: (e as Error & { kind?: unknown }).kind } : e),
      ),
    );
    expect(rejected).toEqual({ message: "Neprisijungta prie Gmail", kind: "signed_out" });
  });

  test("an event reaches a listener until it unlistens", async () => {
    await s.page.evaluate(async () => {
      const w = window as unknown as Probe;
      w.got = [];
      w.stop = await window.__TB_SHELL__!.listen("update-failed", (p) => w.got.push(p));
    });
    const emit = (payload: unknown) =>
      fetch(`${s.origin}/__tarnbell/test/emit`, {
        method: "POST",
        headers: { "X-Tarnbell-Token": s.token },
        body: JSON.stringify({ event: "update-failed", payload }),
      });
    expect((await emit("atnaujinimas nepavyko: ą")).status).toBe(200);
    await s.page.waitForFunction(() => (window as unknown as Probe).got.length === 1);
    await s.page.evaluate(() => (window as unknown as Probe).stop());
    await emit("po atsisakymo");
    await new Promise((r) => setTimeout(r, 300));
    expect(await s.page.evaluate(() => (window as unknown as Probe).got)).toEqual(["atnaujinimas nepavyko: ą"]);
  });

  test("dialogs are answered by the test hook, and cancelled without one", async () => {
    await fetch(`${s.origin}/__tarnbell/test/dialog`, {
      method: "POST",
      headers: { "X-Tarnbell-Token": s.token },
      body: JSON.stringify({ answer: ["/tmp/a.pdf"] }),
    });
    expect(await s.page.evaluate(() => window.__TB_SHELL__!.dialog.open({ multiple: true }))).toEqual(["/tmp/a.pdf"]);
    expect(await s.page.evaluate(() => window.__TB_SHELL__!.dialog.save({ defaultPath: "a.txt" }))).toBeNull();
  });

  test("requests without the run's token are refused", async () => {
    const message = JSON.stringify({ token: "", kind: "invoke", name: "data_dir", args: {} });
    const wrong = { "X-Tarnbell-Token": "0".repeat(48) };
    const cases: Array<[string, RequestInit]> = [
      ["/__tarnbell/message", { method: "POST", body: message }],
      ["/__tarnbell/message", { method: "POST", body: message, headers: wrong }],
      ["/__tarnbell/events", {}],
      ["/__tarnbell/events?token=wrong", {}],
      ["/__tarnbell/test/emit", { method: "POST", body: JSON.stringify({ event: "mail-changed" }) }],
      ["/__tarnbell/test/dialog", { method: "POST", body: "{}", headers: wrong }],
      ["/__tarnbell/test/links", { method: "POST", body: "{}" }],
      ["/__tarnbell/test/links", { method: "POST", body: "{}", headers: wrong }],
    ];
    for (const [path, init] of cases) {
      const r = await fetch(`${s.origin}${path}`, init);
      expect(r.status, path).toBe(403);
    }
    // The same request with the token goes through.
    const r = await fetch(`${s.origin}/__tarnbell/message`, {
      method: "POST",
      body: message,
      headers: { "X-Tarnbell-Token": s.token },
    });
    expect(r.status).toBe(200);
  });
});
