import { ListChecks, RefreshCw } from "lucide-react";
import { memo } from "react";
import { Button } from "@/components/ui/button";
import { Hint } from "@/components/ui/hint";
import { cn } from "@/lib/cn";

export interface ListHeaderProps {
  title: string;
  syncing: boolean;
  signedIn: boolean;
  onSync: () => void;
  onDigest: () => void;
}

export const ListHeader = memo(function ListHeader({ title, syncing, signedIn, onSync, onDigest }: ListHeaderProps) {
  return (
    <header className="flex h-[52px] shrink-0 items-center gap-1 border-b px-4">
      <h1 className="min-w-0 flex-1 truncate text-[15px] font-semibold">{title}</h1>
      <Hint label="Sinchronizuoti (g)">
        <Button variant="ghost" size="icon-sm" aria-label="Sinchronizuoti (g)" disabled={syncing || !signedIn} onClick={onSync}>
          <RefreshCw className={cn(syncing && "animate-spin")} />
        </Button>
      </Hint>
      <Hint label="Apžvalga: kas laukia atsakymo, užduotys programuotojams, darbai sąskaitoms">
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Apžvalga: kas laukia atsakymo, užduotys programuotojams, darbai sąskaitoms"
          disabled={!signedIn}
          onClick={onDigest}
        >
          <ListChecks />
        </Button>
      </Hint>
    </header>
  );
});
