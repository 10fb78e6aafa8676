// Stand-in until the message list view lands: the search field and the
// rows. The search field keeps the id "tb-search": the "/" key focuses it.
import { Input } from "@/components/ui/input";
import type { ListItem } from "@/lib/types";
import type { MailList } from "@/views/main/useMailList";
import { MessageList } from "./MessageList";

export interface ListColumnProps {
  list: MailList;
  signedIn: boolean;
  selectedId: string | null;
  onSelect: (item: ListItem) => void;
  onToggleStar: (item: ListItem) => void;
  onStatus: (text: string) => void;
}

export function ListColumn({ list, selectedId, onSelect, onToggleStar }: ListColumnProps) {
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="border-b p-2">
        <Input
          id="tb-search"
          placeholder="Ieškoti… (Enter – visame Gmail)"
          value={list.search}
          onChange={(e) => {
            list.setSearch(e.target.value);
            list.setRemote(null);
          }}
        />
      </div>
      <MessageList
        items={list.remote ?? list.items}
        folder={list.folder}
        selectedId={selectedId}
        loadingMore={list.loadingMore}
        onSelect={onSelect}
        onToggleStar={onToggleStar}
      />
    </div>
  );
}
