// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { copyText } from "./clipboard";

afterEach(() => vi.unstubAllGlobals());

function stubClipboard(writeText: ((t: string) => Promise<void>) | null) {
  Object.defineProperty(navigator, "clipboard", { value: writeText ? { writeText } : undefined, configurable: true });
}

// What the old copy command would copy: the selected text of the focused area.
function stubCommand(result: boolean | "throw") {
  const copied: string[] = [];
  const hosts: (HTMLElement | null)[] = [];
  document.execCommand = vi.fn((name: string) => {
    if (result === "throw") throw new Error("not supported");
    const el = document.activeElement as HTMLTextAreaElement;
    if (name === "copy") copied.push(el.value.slice(el.selectionStart, el.selectionEnd));
    hosts.push(el.parentElement);
    return result;
  });
  return { copied, hosts };
}

describe("copyText", () => {
  it("uses the clipboard when it is allowed", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    stubClipboard(writeText);
    const { copied } = stubCommand(true);
    await copyText("1. Užduotis");
    expect(writeText).toHaveBeenCalledWith("1. Užduotis");
    expect(copied).toEqual([]);
  });

  it.each<[string, ((t: string) => Promise<void>) | null]>([
    ["the clipboard is refused", () => Promise.reject(new DOMException("denied", "NotAllowedError"))],
    ["there is no clipboard", null],
  ])("falls back to the copy command when %s, inside the given host, and gives focus back", async (_name, writeText) => {
    stubClipboard(writeText);
    const { copied, hosts } = stubCommand(true);
    const host = document.createElement("div");
    const button = document.createElement("button");
    host.append(button);
    document.body.append(host);
    button.focus();
    await copyText("1. Pirma\n2. Antra", host);
    expect(copied).toEqual(["1. Pirma\n2. Antra"]);
    expect(hosts).toEqual([host]);
    expect(host.querySelector("textarea")).toBeNull();
    expect(document.activeElement).toBe(button);
    host.remove();
  });

  it.each<[string, boolean | "throw"]>([
    ["refused", false],
    ["unsupported", "throw"],
  ])("fails when the copy command is %s too", async (_name, result) => {
    stubClipboard(null);
    stubCommand(result);
    await expect(copyText("x")).rejects.toThrow();
    expect(document.querySelector("textarea")).toBeNull();
  });
});
