// The page's one way to the native side. Whichever transport the page runs
// in (the desktop window or the test browser transport) installs
// `window.__TB_SHELL__` before the page's own scripts run.

export type Unlisten = () => void;

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  defaultPath?: string;
}

// A picture the native side read for the page (a chosen file or the
// clipboard's); an unreadable one has an empty data URL.
export interface ShellImage {
  name: string;
  type: string;
  data_url: string;
}

export interface TbShell {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Promise<Unlisten>;
  dialog: {
    open(options: OpenDialogOptions): Promise<string | string[] | null>;
    save(options: SaveDialogOptions): Promise<string | null>;
    images(): Promise<ShellImage[] | null>;
    clipboardImage(): Promise<ShellImage | null>;
  };
  // The desktop window only: keeps the page's copy of its start.
  keepStartView?(view: object): Promise<unknown>;
}

declare global {
  interface Window {
    __TB_SHELL__?: TbShell;
    // The JSON text of what the window read for the page before it loaded.
    __TB_FIRST_PAGE__?: string;
  }
}

const MISSING = "Programos langas nepasiekiamas";

function shell(): TbShell | undefined {
  return typeof window === "undefined" ? undefined : window.__TB_SHELL__;
}

// Resolves with the command's JSON result or rejects with its error text;
// a failure the core gave a kind ("network", "auth", ...) comes as an Error
// of that text with `kind` beside it (see errorKind).
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const s = shell();
  if (!s) return Promise.reject(MISSING);
  return s.invoke(name, args) as Promise<T>;
}

// Resolves, once the subscription is active, with the function that ends it.
export function listen<T = unknown>(event: string, cb: (payload: T) => void): Promise<Unlisten> {
  const s = shell();
  if (!s) return Promise.reject(MISSING);
  return s.listen(event, cb as (payload: unknown) => void);
}

export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const s = shell();
  if (!s) return Promise.reject(MISSING);
  return s.dialog.open(options);
}

export function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  const s = shell();
  if (!s) return Promise.reject(MISSING);
  return s.dialog.save(options);
}

export function imagesDialog(): Promise<ShellImage[] | null> {
  const s = shell();
  if (!s) return Promise.reject(MISSING);
  return s.dialog.images();
}

export function clipboardImage(): Promise<ShellImage | null> {
  const s = shell();
  if (!s) return Promise.reject(MISSING);
  return s.dialog.clipboardImage();
}

// What the window read for this page before it loaded (the desktop window
// only), taken once: whatever reads it later asks the core instead.
export function takePreloaded(): unknown {
  if (typeof window === "undefined" || typeof window.__TB_FIRST_PAGE__ !== "string") return undefined;
  const text = window.__TB_FIRST_PAGE__;
  delete window.__TB_FIRST_PAGE__;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// Hands the window's copy of its start to the desktop window, which keeps
// it; elsewhere nothing keeps it.
export function keepStartView(view: object): Promise<unknown> {
  const s = shell();
  if (typeof s?.keepStartView !== "function") return Promise.resolve();
  return s.keepStartView(view);
}
