#pragma once
// The page's side of the browser transport: the same `window.__TB_SHELL__`
// as in the desktop window, over HTTP. The token comes with the page's URL
// ("?token=…") and goes with every request in a header, which a foreign
// page cannot send to us without a CORS preflight we never answer.
namespace transport {

inline constexpr const char* kHttpShim = R"JS((() => {
  "use strict";
  if (window.__TB_SHELL__) return;
  let token = new URLSearchParams(location.search).get("token");
  try {
    if (token) sessionStorage.setItem("tarnbell-token", token);
    else token = sessionStorage.getItem("tarnbell-token");
  } catch (e) {}
  token = token || "";
  const call = (message) =>
    fetch("/__tarnbell/message", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tarnbell-Token": token },
      body: JSON.stringify(Object.assign({ token }, message)),
    }).then(async (response) => {
      let reply;
      try { reply = await response.json(); } catch (e) { reply = { err: "HTTP " + response.status }; }
      if (Object.prototype.hasOwnProperty.call(reply, "err"))
        throw typeof reply.kind === "string" ? Object.assign(new Error(reply.err), { kind: reply.kind }) : reply.err;
      return reply.ok;
    });
  const listeners = new Map();
  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try { entry.cb(payload); } catch (e) { console.error(e); }
    }
  };
  let opened = null;
  const connect = () => {
    if (!opened) {
      opened = new Promise((resolve) => {
        const source = new EventSource("/__tarnbell/events?token=" + encodeURIComponent(token));
        source.onopen = () => resolve();
        source.onmessage = (e) => {
          const m = JSON.parse(e.data);
          deliver(m.event, m.payload);
        };
      });
    }
    return opened;
  };
  const api = Object.freeze({
    invoke: (name, args) => call({ kind: "invoke", name: String(name), args: args == null ? {} : args }),
    listen: (event, cb) => {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = { cb };
      set.add(entry);
      return connect().then(() => () => { set.delete(entry); });
    },
    dialog: Object.freeze({
      open: (options) => call({ kind: "dialog", dialog: "open", options: options || {} }),
      save: (options) => call({ kind: "dialog", dialog: "save", options: options || {} }),
      images: () => call({ kind: "dialog", dialog: "images", options: {} }),
      clipboardImage: () => call({ kind: "dialog", dialog: "clipboard_image", options: {} }),
    }),
  });
  Object.defineProperty(window, "__TB_SHELL__", { value: api });
})();)JS";

}  // namespace transport
