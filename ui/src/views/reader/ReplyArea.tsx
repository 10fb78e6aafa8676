// The foot of the thread: the reply box once it is open, else the buttons
// that open it. The box itself comes with the composer's module.
import { useEffect, useState, type ReactNode } from "react";
import { addressKey, type Message, type Snippet } from "@/lib";

function addresses(text: string): string[] {
  return text
    .split(",")
    .map((s) => s.trim())
    .filter(Boolean);
}

// Whether a reply could go to more people than the sender: the message
// replied to names someone besides its sender and the user.
export function replyAllOffered(shown: Message[], accountEmail: string): boolean {
  const me = accountEmail.toLowerCase();
  const target = [...shown].reverse().find((m) => addressKey(m.from_addr) !== me) ?? shown.at(-1);
  if (!target) return false;
  const fromMe = addressKey(target.from_addr) === me;
  const to = fromMe ? target.to_addr : target.reply_to || target.from_addr;
  const toKeys = new Set(addresses(to).map(addressKey));
  return addresses(`${target.to_addr},${target.cc}`).some((a) => {
    const k = addressKey(a);
    return !toKeys.has(k) && k !== me;
  });
}

interface Props {
  threadId: string;
  messages: Message[];
  shown: Message[];
  accountEmail: string;
  request: { all: boolean; n: number };
  onStatus: (text: string) => void;
  replace: (messages: Message[]) => void;
  onOpened: () => void;
  buttons: (open: (all: boolean) => void) => ReactNode;
  templates?: Snippet[];
  signatures?: Snippet[];
  sigDefault?: string;
}

export function ReplyArea({ request, buttons }: Props) {
  const [, setAll] = useState(false);
  useEffect(() => {
    if (request.n > 0) setAll(request.all);
  }, [request]);
  return <>{buttons((all) => setAll(all))}</>;
}
