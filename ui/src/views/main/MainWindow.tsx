// The mail window. Grows into the whole window; for now the list of the
// inbox and the reader, so the page can be clicked through.
import { useEffect, useState } from "react";
import { commandApi } from "@/lib/commandApi";
import type { ListItem } from "@/lib/types";
import { Toaster } from "@/components/ui/toaster";
import { usePrefs } from "@/prefs/usePrefs";
import { MessageList } from "@/views/list";
import { ThreadView } from "@/views/reader";

export function MainWindow() {
  const { prefs } = usePrefs();
  const [items, setItems] = useState<ListItem[]>([]);
  const [selected, setSelected] = useState<ListItem | null>(null);
  const [status, setStatus] = useState("");

  useEffect(() => {
    commandApi.listMessages("inbox", "").then(setItems, () => {});
  }, []);

  return (
    <div className="grid h-full grid-cols-[220px_380px_1fr]">
      <aside className="border-r bg-sidebar" />
      <section className="flex min-h-0 flex-col border-r">
        <MessageList items={items} folder="inbox" selectedId={selected?.thread_id ?? null} loadingMore={false}
          onSelect={setSelected} onToggleStar={() => {}} />
        <p className="h-8 truncate border-t px-3 text-xs leading-8 text-muted-foreground">{status}</p>
      </section>
      <main className="min-h-0">
        {selected && (
          <ThreadView key={selected.thread_id} item={selected} projects={[]} accountEmail="" templates={[]}
            sigDefault="" signatures={[]} onOpened={() => {}} onAction={async () => true} onForward={() => {}}
            onEditDraft={() => {}} onStatus={setStatus} onProjectChanged={() => {}} />
        )}
      </main>
      <Toaster theme={prefs.theme} />
    </div>
  );
}
