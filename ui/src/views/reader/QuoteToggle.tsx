import { Hint } from "@/components/ui/hint";

export function QuoteToggle({ open, onClick }: { open: boolean; onClick: () => void }) {
  return (
    <Hint label={open ? "Slėpti ankstesnę korespondenciją" : "Rodyti ankstesnę korespondenciją"}>
      <button
        type="button"
        aria-label="Ankstesnė korespondencija"
        aria-expanded={open}
        onClick={onClick}
        className="mx-4 my-1 inline-flex h-4 items-center rounded-full bg-muted px-2 text-[10px] font-bold tracking-[0.2em] text-muted-foreground hover:bg-accent"
      >
        •••
      </button>
    </Hint>
  );
}
