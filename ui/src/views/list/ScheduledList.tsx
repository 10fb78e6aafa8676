import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { formatWhen, type Scheduled } from "@/lib";

export function ScheduledList({ entries, onCancel }: { entries: Scheduled[]; onCancel: (id: number) => void }) {
  return (
    <div className="min-h-0 flex-1 overflow-y-auto">
      {entries.length === 0 ? (
        <div className="flex h-32 items-center justify-center text-sm text-muted-foreground">Suplanuotų veiksmų nėra</div>
      ) : (
        entries.map((e) => (
          <div key={e.id} data-scheduled-id={e.id} className="border-b px-4 py-2.5">
            <div className="flex items-center gap-2 text-xs text-muted-foreground">
              <Badge variant={e.kind === "send" ? "info" : "secondary"}>{e.kind === "send" ? "Siuntimas" : "Atidėta"}</Badge>
              {formatWhen(e.run_at)}
            </div>
            <div className="mt-1 truncate text-sm">{e.label}</div>
            <Button variant="link" size="sm" className="h-6 px-0" onClick={() => onCancel(e.id)}>
              {e.kind === "send" ? "Atšaukti siuntimą" : "Grąžinti dabar"}
            </Button>
          </div>
        ))
      )}
      <p className="px-4 py-3 text-xs text-muted-foreground">Suplanuoti veiksmai vykdomi, kai programa įjungta.</p>
    </div>
  );
}
