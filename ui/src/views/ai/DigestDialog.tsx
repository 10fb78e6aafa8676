// The AI's overview of recent correspondence, for today or the last week.
import { ListChecks, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Tabs, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { commandApi } from "@/lib/commandApi";
import { cn } from "@/lib/cn";
import { errorText } from "@/lib/errors";
import { AiFailureNote } from "./AiFailureNote";
import type { Digest, DigestItem } from "@/lib/types";
import { DigestBody } from "./DigestBody";
import { digestCache } from "./digestCache";
import { freshEntry, type DigestDays } from "./digestRules";
import { Spinner } from "@/components/ui/spinner";

export interface DigestDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onOpenThread: (threadId: string, subject: string) => void;
}

export function DigestDialog({ open, onOpenChange, onOpenThread }: DigestDialogProps) {
  const [days, setDays] = useState<DigestDays>(1);
  const [digest, setDigest] = useState<Digest | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  // Only the newest load may show its outcome.
  const ticket = useRef(0);

  const load = async (period: DigestDays, force: boolean) => {
    const t = ++ticket.current;
    const cached = force ? undefined : freshEntry(digestCache.get(period), Date.now());
    if (cached) {
      setDigest(cached.digest);
      setError("");
      setLoading(false);
      return;
    }
    setLoading(true);
    setError("");
    setDigest(null);
    try {
      const answer = await commandApi.dailyDigest(period);
      digestCache.set(period, { digest: answer, at: Date.now() });
      if (t === ticket.current) setDigest(answer);
    } catch (e) {
      if (t === ticket.current) setError(errorText(e));
    } finally {
      if (t === ticket.current) setLoading(false);
    }
  };

  useEffect(() => {
    if (open) void load(days, false);
  }, [open, days]);

  const choose = (item: DigestItem) => {
    if (!item.thread_id) return;
    onOpenChange(false);
    onOpenThread(item.thread_id, item.subject);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="flex max-h-[85vh] max-w-[42rem] flex-col gap-4" aria-describedby={undefined}>
        <DialogHeader className="mr-6 flex-row items-center gap-3 space-y-0">
          <DialogTitle className="flex items-center gap-2">
            <ListChecks className="size-5 text-ai" /> Apžvalga
          </DialogTitle>
          <Tabs value={String(days)} onValueChange={(v) => setDays(v === "7" ? 7 : 1)}>
            <TabsList>
              <TabsTrigger value="1">Šiandien</TabsTrigger>
              <TabsTrigger value="7">7 dienos</TabsTrigger>
            </TabsList>
          </Tabs>
          <Button
            variant="ghost"
            size="icon-sm"
            className="ml-auto"
            aria-label="Atnaujinti apžvalgą"
            disabled={loading}
            onClick={() => void load(days, true)}
          >
            <RefreshCw className={cn(loading && "animate-spin")} />
          </Button>
        </DialogHeader>
        <div className="-mx-6 min-h-0 flex-1 overflow-y-auto overflow-x-hidden px-6">
          {loading ? (
            <p className="flex items-center gap-2 py-8 text-sm text-muted-foreground">
              <Spinner className="size-4 text-ai" /> AI peržiūri {days === 7 ? "savaitės" : "šios dienos"}{" "}
              susirašinėjimus…
            </p>
          ) : error ? (
            <AiFailureNote error={error} />
          ) : digest ? (
            <DigestBody digest={digest} onChoose={choose} />
          ) : null}
        </div>
      </DialogContent>
    </Dialog>
  );
}
