#pragma once
// The page's side of the desktop bridge. It is added to our own page only
// (top frame, before any of the page's scripts) with the run's token filled
// in; frames and other pages never see it, and the native side refuses any
// message that lacks the token.
namespace shell {

inline constexpr const char* kShimTemplate = R"JS((() => {
  "use strict";
  const token = "@TOKEN@";
  const mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarnbell;
  if (!mh || window.__TB_SHELL__) return;
  const post = mh.postMessage.bind(mh);
  const listeners = new Map();
  const call = (message) =>
    post(JSON.stringify(Object.assign({ token }, message))).then((text) => {
      const reply = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(reply, "err"))
        throw typeof reply.kind === "string" ? Object.assign(new Error(reply.err), { kind: reply.kind }) : reply.err;
      return reply.ok;
    });
  const api = Object.freeze({
    invoke: (name, args) => call({ kind: "invoke", name: String(name), args: args == null ? {} : args }),
    listen: (event, cb) => {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = { cb };
      set.add(entry);
      return Promise.resolve(() => { set.delete(entry); });
    },
    dialog: Object.freeze({
      open: (options) => call({ kind: "dialog", dialog: "open", options: options || {} }),
      save: (options) => call({ kind: "dialog", dialog: "save", options: options || {} }),
      images: () => call({ kind: "dialog", dialog: "images", options: {} }),
      clipboardImage: () => call({ kind: "dialog", dialog: "clipboard_image", options: {} }),
    }),
    keepStartView: (view) => call({ kind: "start_view", view: view || {} }),
  });
  const deliver = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set) return;
    const payload = JSON.parse(payloadText);
    for (const entry of Array.from(set)) {
      try { entry.cb(payload); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, "__TB_SHELL__", { value: api });
  Object.defineProperty(window, "__TB_DELIVER__", { value: deliver });
})();)JS";

}  // namespace shell
