// Stand-in until the thread reader lands: the thread's messages as text.
import { useEffect, useState } from "react";
import { commandApi } from "@/lib/commandApi";
import { displayName } from "@/lib/address";
import { errorText } from "@/lib/errors";
import type { ListItem, Message, Project, Snippet, ThreadActionWord } from "@/lib/types";
import type { ComposeOpening } from "@/views/compose";

export interface ThreadViewProps {
  item: ListItem;
  projects: Project[];
  accountEmail: string;
  templates: Snippet[];
  sigDefault: string;
  signatures: Snippet[];
  onOpened: (threadId: string) => void;
  onAction: (threadId: string, action: ThreadActionWord) => Promise<boolean>;
  onForward: (opening: ComposeOpening) => void;
  onEditDraft: (opening: ComposeOpening) => void;
  onStatus: (text: string) => void;
  onProjectChanged: () => void;
}

export function ThreadView({ item, onOpened, onStatus }: ThreadViewProps) {
  const [messages, setMessages] = useState<Message[]>([]);
  useEffect(() => {
    let live = true;
    commandApi.openThread(item.thread_id).then(
      (list) => {
        if (!live) return;
        setMessages(list);
        onOpened(item.thread_id);
      },
      (e) => live && onStatus(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [item.thread_id]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <article className="h-full overflow-y-auto p-6">
      <h1 className="mb-4 text-lg font-semibold">{item.subject || "(be temos)"}</h1>
      {messages.map((m) => (
        <section key={m.id} className="mb-4 border-b pb-4">
          <p className="font-medium">{displayName(m.from_addr)}</p>
          <pre className="whitespace-pre-wrap font-sans">{m.body_text}</pre>
        </section>
      ))}
    </article>
  );
}
