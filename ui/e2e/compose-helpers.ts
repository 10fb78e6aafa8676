// Shared steps of the compose and reply browser flows.
import type { Page } from "playwright-core";
import type { CallRecord } from "./fixture-core/session";

export const editorOf = (page: Page, id?: string) =>
  id ? page.locator(`#${id}`) : page.getByTestId("compose-view").getByRole("textbox", { name: "Laiško tekstas…" });

export async function openCompose(page: Page) {
  await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
  await page.getByTestId("compose-view").waitFor();
}

// What the editor holds as text: its own reading back of the content.
export const editorText = (page: Page, selector: string) =>
  page.$eval(selector, (el) => (el as HTMLElement).innerText);

// Pastes files made in the page: each { name, type, width, height } is drawn
// on a canvas and encoded in that type.
export async function pasteImages(page: Page, selector: string, files: { name: string; type: string; width: number; height: number }[]) {
  await page.$eval(
    selector,
    async (el, list) => {
      const dt = new DataTransfer();
      for (const f of list) {
        const c = document.createElement("canvas");
        c.width = f.width;
        c.height = f.height;
        const ctx = c.getContext("2d")!;
        const g = ctx.createLinearGradient(0, 0, f.width, f.height);
        g.addColorStop(0, "#c33");
        g.addColorStop(1, "#33c");
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, f.width, f.height);
        const blob = await new Promise<Blob>((r) => c.toBlob((b) => r(b!), f.type, 0.95));
        dt.items.add(new File([blob], f.name, { type: f.type }));
      }
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    },
    files,
  );
}

// The server drafts left after the calls, given the ids that the held
// save_draft calls were answered with, in order.
export function serverDrafts(calls: CallRecord[], createdIds: string[]): string[] {
  const drafts = new Set<string>();
  const ids = [...createdIds];
  for (const c of calls) {
    const input = c.args.input as Record<string, unknown> | undefined;
    if (c.name === "save_draft") {
      const id = input?.draft_id as string | null;
      if (id === null || id === undefined) drafts.add(ids.shift() ?? "?");
      else if (!drafts.has(id)) drafts.add(`recreated:${id}`);
    } else if (c.name === "delete_draft") drafts.delete(c.args.draftId as string);
    else if (c.name === "send_email" && typeof input?.draft_id === "string") drafts.delete(input.draft_id);
  }
  return [...drafts];
}

export const pageErrors = (errors: string[]) => errors.filter((e) => !e.startsWith("Failed to load resource"));
