import { X } from "lucide-react";
import { memo, useCallback } from "react";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import type { AccountKind, ListItem } from "@/lib";
import type { ComposeOpening } from "@/views/compose/composeInit";
import type { MailList } from "@/views/main/useMailList";
import { MessageList } from "./MessageList";
import { ScheduledList } from "./ScheduledList";
import { SearchField } from "./SearchField";
import { searchPlace } from "./searchPlace";
import type { StatusLine } from "./searchStatus";
import { useListPaging } from "./useListActions";

const TABS = [
  { folder: "inbox", label: "Visi" },
  { folder: "cat:reply", label: "Atsakyti" },
  { folder: "cat:info", label: "Info" },
  { folder: "cat:newsletter", label: "Naujienos" },
  { folder: "cat:other", label: "Kita" },
];

export interface ListColumnProps {
  list: MailList;
  signedIn: boolean;
  accountKind: AccountKind;
  selectedId: string | null;
  onSelect: (item: ListItem) => void;
  onToggleStar: (item: ListItem) => void;
  onStatus: (text: string) => void;
  onSearchStatus: (line: StatusLine) => void;
  // Opens a failed scheduled send in the compose view.
  onEditScheduled: (opening: ComposeOpening) => void;
}

// The middle column under its header: the search field, the inbox tabs or
// the server search bar, and the rows or the scheduled entries. The field
// and the rows are memoised with steady procedures: a key typed redraws the
// field, and the rows only once they change.
export const ListColumn = memo(function ListColumn({
  list,
  signedIn,
  accountKind,
  selectedId,
  onSelect,
  onToggleStar,
  onStatus,
  onSearchStatus,
  onEditScheduled,
}: ListColumnProps) {
  const place = searchPlace(accountKind);
  const paging = useListPaging(list, signedIn, place, onStatus, onSearchStatus);
  const inboxLike = list.folder === "inbox" || list.folder.startsWith("cat:");
  const { setSearch, setRemote } = list;
  const { serverSearch } = paging;
  const search = useCallback(
    (text: string) => {
      setSearch(text);
      setRemote(null);
    },
    [setSearch, setRemote],
  );
  const dropSearch = useCallback(() => search(""), [search]);
  const submit = useCallback(() => void serverSearch(), [serverSearch]);
  const listView =
    list.folder === "scheduled" ? (
      <ScheduledList
        entries={list.scheduled}
        onCancel={(id) => void paging.cancelScheduled(id)}
        onCancelSend={(entry) => void paging.cancelSend(entry)}
        onResend={(id) => void paging.resendScheduled(id)}
        onEdit={(entry, opening) => void paging.editScheduled(entry, opening, onEditScheduled)}
      />
    ) : (
      <MessageList
        items={list.remote ?? list.items}
        folder={list.folder}
        selectedId={selectedId}
        loadingMore={list.loadingMore}
        onSelect={onSelect}
        onToggleStar={onToggleStar}
        onLoadMore={list.noMore ? undefined : paging.loadMore}
      />
    );
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <SearchField search={list.search} placeholder={place.placeholder} onSearch={search} onSubmit={submit} onEscape={dropSearch} />
      {list.remote ? (
        <div className="mx-3 mb-2 flex items-center gap-2 rounded-md bg-muted px-3 py-1.5 text-xs">
          <span className="flex-1 truncate">{place.bar(list.search, list.remote.length)}</span>
          <button type="button" aria-label="Uždaryti paiešką" onClick={dropSearch} className="rounded p-0.5 hover:bg-accent">
            <X className="size-3.5" />
          </button>
        </div>
      ) : null}
      {inboxLike && !list.remote ? (
        // The category tabs filter the list below: it is their panel.
        <Tabs value={list.folder} onValueChange={list.setFolder} className="flex min-h-0 flex-1 flex-col">
          <div className="px-3 pb-2">
            <TabsList className="grid w-full grid-cols-5">
              {TABS.map((t) => (
                <TabsTrigger key={t.folder} value={t.folder}>
                  {t.label}
                </TabsTrigger>
              ))}
            </TabsList>
          </div>
          <TabsContent value={list.folder} tabIndex={-1} className="flex min-h-0 flex-1 flex-col">
            {listView}
          </TabsContent>
        </Tabs>
      ) : (
        listView
      )}
    </div>
  );
});
