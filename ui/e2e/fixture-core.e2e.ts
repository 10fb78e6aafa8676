import { afterAll, describe, expect, test } from "vitest";
import { COMMAND_KEYS } from "./fixture-core/commands";
import { closeShared, openFixturePage } from "./fixture-core/session";

afterAll(closeShared);

describe("the fixture core", () => {
  test("answers every command with its keys, refuses unknown names and left-out keys", async () => {
    // Signing out and clearing the cache would empty the mailbox for the calls after them.
    const s = await openFixturePage({ overrides: { logout: { result: null }, clear_cache: { result: null } } });
    const answers = await s.page.evaluate(async (table) => {
      const out: Record<string, string> = {};
      for (const [name, keys] of Object.entries(table)) {
        const args: Record<string, unknown> = Object.fromEntries(keys.map((k) => [k, null]));
        if (name === "switch_account") args.id = "main";
        if (name === "list_messages") Object.assign(args, { folder: "inbox", search: "" });
        if (name === "open_link") args.url = "https://pavyzdys.lt";
        if (name === "ask_mail") args.question = "Kas naujo?";
        if (name === "invite_for" || name === "add_invite_to_calendar") args.messageId = "inv-accepted";
        if (name === "respond_invite") Object.assign(args, { messageId: "inv-accepted", response: "declined" });
        if (name === "remove_account") args.id = "imap-1";
        if (name === "thread_action") Object.assign(args, { threadId: "t1", action: "star" });
        if (name === "attachment_data") Object.assign(args, { messageId: "m2a", attachmentId: "att-pdf" });
        if (name === "save_prefs") args.prefs = {};
        if (name === "summarize_messages") args.ids = [];
        if (name === "save_projects") args.projects = [];
        if (name === "schedule_send") args.input = { to: "a@b.lt", subject: "" };
        if (name === "add_imap_account") args.input = { email: "x@y.lt" };
        if (name === "save_settings") args.input = {};
        try {
          await window.__TB_SHELL__!.invoke(name, args);
          out[name] = "ok";
        } catch (e) {
          out[name] = String(e);
        }
      }
      const rejected = async (name: string, args: Record<string, unknown>) =>
        window.__TB_SHELL__!.invoke(name, args).then(
          () => "resolved",
          (e) => String(e),
        );
      out.__unknown = await rejected("no_such_command", {});
      out.__missing = await rejected("list_messages", { folder: "inbox", search: "" });
      return out;
    }, COMMAND_KEYS);
    expect(Object.keys(COMMAND_KEYS)).toHaveLength(70);
    for (const name of Object.keys(COMMAND_KEYS)) expect(answers[name], name).toBe("ok");
    expect(answers.__unknown).toBe("Command no_such_command not found");
    expect(answers.__missing).toBe(
      "invalid args `before` for command `list_messages`: command list_messages missing required key before",
    );
    await s.close();
  });

  test("overrides reject, hold and sequence; calls are logged; events reach listeners", async () => {
    // A command the window itself never calls.
    const s = await openFixturePage({ overrides: { test_ai: [{ reject: "Klaida (401): raktas" }, { hold: true }] } });
    const first = await s.page.evaluate(() => window.__TB_SHELL__!.invoke("test_ai").catch((e) => `rejected: ${e}`));
    expect(first).toBe("rejected: Klaida (401): raktas");
    const pending = s.page.evaluate(() => window.__TB_SHELL__!.invoke("test_ai"));
    await expect.poll(() => s.held("test_ai")).toBe(1);
    expect(await s.release("test_ai", { result: "Veikia su pakeitimu." })).toBe(1);
    expect(await pending).toBe("Veikia su pakeitimu.");
    // The last override stays: the next call is held too, and answers its fixture when released.
    const again = s.page.evaluate(() => window.__TB_SHELL__!.invoke("test_ai"));
    await expect.poll(() => s.held("test_ai")).toBe(1);
    await s.release("test_ai");
    expect(await again).toBe("Veikia.");
    expect(await s.calls("test_ai")).toHaveLength(3);

    await s.page.evaluate(async () => {
      const w = window as unknown as { got: unknown[] };
      w.got = [];
      await window.__TB_SHELL__!.listen("update-failed", (p) => w.got.push(p));
    });
    await s.emit("update-failed", "a\nb");
    await expect.poll(() => s.page.evaluate(() => (window as unknown as { got: unknown[] }).got)).toEqual(["a\nb"]);

    await s.answerDialog(["/tmp/a.pdf"]);
    expect(await s.page.evaluate(() => window.__TB_SHELL__!.dialog.open({ multiple: true }))).toEqual(["/tmp/a.pdf"]);
    expect(await s.page.evaluate(() => window.__TB_SHELL__!.dialog.save({ defaultPath: "a" }))).toBeNull();
    await s.close();
  });

  test("the page is served with the program's policy, which refuses inline and foreign scripts", async () => {
    const s = await openFixturePage();
    const response = await s.page.reload();
    expect(response!.headers()["content-security-policy"]).toBe(
      "default-src 'self'; img-src 'self' https: http: data:; style-src 'self' 'unsafe-inline'; font-src 'self' data: https:",
    );
    const result = await s.page.evaluate(async () => {
      const w = window as unknown as { inlineRan?: boolean };
      const el = document.createElement("script");
      el.textContent = "window.inlineRan = true";
      document.head.appendChild(el);
      let fetched = "refused";
      try {
        await fetch("http://127.0.0.2:9/x");
        fetched = "allowed";
      } catch {
        // refused by the policy
      }
      return { inline: w.inlineRan === true, fetched };
    });
    expect(result).toEqual({ inline: false, fetched: "refused" });
    expect(s.errors.filter((e) => !e.includes("Content Security Policy") && !e.includes("Failed to fetch") && !e.includes("404"))).toEqual([]);
    await s.close();
  });
});
