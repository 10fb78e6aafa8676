import { memo, startTransition, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { Search } from "lucide-react";
import { Input } from "@/components/ui/input";

interface Props {
  // The list's search text: what the rows were read for.
  search: string;
  placeholder: string;
  onSearch: (text: string) => void;
  onSubmit: () => void;
  onEscape: () => void;
}

// The search field (id "tb-search", the "/" key focuses it). A key's
// character is drawn at once; the list follows the text as a transition, so
// redrawing the window for it never holds the next key's echo back, and a
// key typed meanwhile takes over the redraw.
export const SearchField = memo(function SearchField({ search, placeholder, onSearch, onSubmit, onEscape }: Props) {
  const [text, setText] = useState(search);
  // The list's search as last seen here, and the text last handed to it: a
  // change of the list's own (a search dropped, a mailbox changed) shows in
  // the field; the list catching up with what was typed does not.
  const [seen, setSeen] = useState(search);
  const handed = useRef(search);
  if (search !== seen) {
    setSeen(search);
    if (search !== handed.current) setText(search);
  }
  const hand = (next: string) => {
    handed.current = next;
    startTransition(() => onSearch(next));
  };
  return (
    <div className="relative px-3 pb-2 pt-1">
      <Search className="pointer-events-none absolute left-5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
      <Input
        id="tb-search"
        value={text}
        placeholder={placeholder}
        className="h-8 pl-8"
        onChange={(e) => {
          setText(e.target.value);
          hand(e.target.value);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            // The server search takes the text as typed, even while the
            // list is still catching up with it.
            flushSync(() => onSearch(text));
            onSubmit();
          } else if (e.key === "Escape") {
            onEscape();
          }
        }}
      />
    </div>
  );
});
