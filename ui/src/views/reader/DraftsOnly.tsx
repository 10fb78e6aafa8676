import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import type { Message } from "@/lib";

// A thread made only of drafts: each can be opened in the composer.
export function DraftsOnly({ drafts, onEdit }: { drafts: Message[]; onEdit: (m: Message) => void }) {
  return (
    <div className="mx-auto w-full max-w-[56rem] px-6 py-5">
      <h1 className="mb-4 text-xl font-semibold">{drafts[0].subject || "(be temos)"}</h1>
      {drafts.map((d) => (
        <article key={d.id} data-message-id={d.id} className="mb-3 rounded-lg border bg-card p-4">
          <div className="mb-2 flex items-center gap-2 text-sm">
            <Badge variant="outline">Juodraštis</Badge>
            <span className="truncate text-muted-foreground">Kam: {d.to_addr || "—"}</span>
            <Button size="sm" className="ml-auto" onClick={() => onEdit(d)}>
              Redaguoti ir siųsti
            </Button>
          </div>
          <pre className="whitespace-pre-wrap break-words font-sans text-sm">{d.body_text || "(tuščias)"}</pre>
        </article>
      ))}
    </div>
  );
}
