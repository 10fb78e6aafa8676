// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { popperContentRef } from "./popperPlacement";

describe("popperContentRef", () => {
  it("places the wrapper by left and top as Radix moves it, and leaves it unplaced until then", async () => {
    const wrapper = document.createElement("div");
    wrapper.setAttribute("data-radix-popper-content-wrapper", "");
    wrapper.style.cssText = "position: fixed; left: 0px; top: 0px; transform: translate(0, -200%)";
    const content = document.createElement("div");
    wrapper.appendChild(content);
    const stop = popperContentRef(content)!;
    expect(wrapper.style.transform).toBe("translate(0, -200%)");

    wrapper.style.transform = "translate(5px, 57.5px)";
    await Promise.resolve();
    expect([wrapper.style.left, wrapper.style.top, wrapper.style.transform]).toEqual(["5px", "57.5px", "none"]);

    wrapper.style.transform = "translate(12px, -3px)";
    await Promise.resolve();
    expect([wrapper.style.left, wrapper.style.top, wrapper.style.transform]).toEqual(["12px", "-3px", "none"]);
    stop();
  });

  it("leaves content outside a popper alone", () => {
    expect(popperContentRef(document.createElement("div"))).toBeUndefined();
    expect(popperContentRef(null)).toBeUndefined();
  });
});
