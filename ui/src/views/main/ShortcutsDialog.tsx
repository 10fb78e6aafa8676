import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { SHORTCUT_LIST } from "./shortcuts";

export function ShortcutsDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[28rem]" aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Klaviatūros trumpiniai</DialogTitle>
        </DialogHeader>
        <ul className="grid gap-1.5">
          {SHORTCUT_LIST.map((s) => (
            <li key={s.key} className="flex items-center justify-between text-sm">
              <span>{s.action}</span>
              <span className="kbd">{s.key}</span>
            </li>
          ))}
        </ul>
      </DialogContent>
    </Dialog>
  );
}
