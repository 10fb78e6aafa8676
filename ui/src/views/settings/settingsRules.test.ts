import { describe, expect, test } from "vitest";
import type { Settings } from "@/lib/types";
import {
  buildSettingsInput,
  draftFrom,
  hasRemoteImage,
  importedSignatureName,
  NO_SECRETS,
  secretsAfterSave,
  sendableSecrets,
} from "./settingsRules";

const settings = {
  google_client_id: "id",
  custom_base_url: "",
  ai_provider: "api",
  model: "claude-haiku-5-5",
  user_name: "Aistė",
  signature: "old",
  summary_lang: "",
  account_email: "aiste@tarnbell.lt",
  style_guide: "",
  sig_default: "",
  auto_categorize: true,
  signature_html: "",
  has_google_secret: false,
  has_anthropic_key: true,
  has_openai_key: false,
  has_gemini_key: false,
  has_custom_key: false,
} as unknown as Settings;

describe("settings save input", () => {
  test("missing lists and flags take their defaults; blank entries are dropped; empty secrets go as null", () => {
    const draft = draftFrom({ ...settings, templates: undefined, signatures: undefined, auto_categorize: undefined } as unknown as Settings);
    expect(draft.templates).toEqual([]);
    expect(draft.auto_categorize).toBe(true);
    draft.templates = [
      { name: " ", body: "\n" },
      { name: "", body: "tekstas" },
    ];
    const input = buildSettingsInput(draft, {});
    expect(input.templates).toEqual([{ name: "", body: "tekstas" }]);
    expect(input.signature).toBe("old");
    expect(input.anthropic_key).toBeNull();
    expect(input.google_client_secret).toBeNull();
  });

  test("secrets: the one being typed is never sent; only fields still holding the sent text are emptied", () => {
    const typed = { ...NO_SECRETS, anthropic_key: "sk-ant-half", openai_key: "sk-full" };
    expect(sendableSecrets(typed, "anthropic_key")).toEqual({ openai_key: "sk-full" });
    expect(sendableSecrets(typed, null)).toEqual({ anthropic_key: "sk-ant-half", openai_key: "sk-full" });
    const sent = sendableSecrets(typed, "anthropic_key");
    expect(buildSettingsInput(draftFrom(settings), sent)).toMatchObject({ openai_key: "sk-full", anthropic_key: null });
    // The openai field was changed again while the save ran: it stays.
    const now = { ...typed, openai_key: "sk-full2" };
    expect(secretsAfterSave(now, sent)).toEqual(now);
    expect(secretsAfterSave(typed, sent)).toEqual({ ...typed, openai_key: "" });
  });

  test.each([
    ['<img src="https://x.lt/a.png">', true],
    ["<IMG alt=x SRC='HTTP://x.lt/a.png'>", true],
    ['<img src="data:image/png;base64,AAA">', false],
    ['<img src="cid:logo">', false],
    ['<a href="https://x.lt">x</a>', false],
  ])("remote picture in %s: %s", (html, remote) => expect(hasRemoteImage(html)).toBe(remote));

  test.each<[string, string[], string]>([
    ["aiste@imone.lt", [], "IMONE"],
    ["aiste@imone.lt", ["IMONE", "IMONE 2"], "IMONE 3"],
    ["aiste@imone.lt", ["IMONE 2"], "IMONE"],
    ["", [], "GMAIL"],
    ["be-eta", ["GMAIL"], "GMAIL 2"],
  ])("imported name for %s with %j taken: %s", (email, taken, name) => expect(importedSignatureName(email, taken)).toBe(name));
});
