import { describe, expect, test } from "vitest";
import { applyGuess, canAdd, EMPTY_IMAP_FORM, inputToSend, portValue } from "./addAccountRules";

const guess = { imap_host: "imap.x.lt", imap_port: 143, smtp_host: "smtp.x.lt", smtp_port: 587, known: true };

describe("add-account form", () => {
  test("a guess fills only empty hosts and always sets the ports", () => {
    expect(applyGuess({ ...EMPTY_IMAP_FORM, imap_host: "mail.mano.lt", imap_port: 1993 }, guess)).toMatchObject({
      imap_host: "mail.mano.lt",
      smtp_host: "smtp.x.lt",
      imap_port: 143,
      smtp_port: 587,
    });
  });

  test.each([
    ["993", 993],
    [" 587 ", 587],
    ["", 0],
    ["12a", 0],
    ["-1", 0],
  ])("port %j → %d", (text, port) => expect(portValue(text)).toBe(port));

  test("adding needs an address with @, a password and both servers, and not busy", () => {
    const full = { ...EMPTY_IMAP_FORM, email: "a@x.lt", password: "p", imap_host: "i", smtp_host: "s" };
    expect(canAdd(full, false)).toBe(true);
    expect(canAdd(full, true)).toBe(false);
    expect(canAdd({ ...full, smtp_host: " " }, false)).toBe(false);
    expect(canAdd({ ...full, email: "a.x.lt" }, false)).toBe(false);
    expect(canAdd({ ...full, password: "" }, false)).toBe(false);
    expect(inputToSend(full).username).toBe("a@x.lt");
    expect(inputToSend({ ...full, username: "kitas" }).username).toBe("kitas");
  });
});
