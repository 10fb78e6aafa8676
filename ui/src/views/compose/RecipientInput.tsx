import { cn } from "@/lib";
import { useEffect, useMemo, useRef, useState } from "react";
import { Input } from "@/components/ui/input";
import { Avatar } from "@/components/ui/avatar";
import { chooseContact, formatContact, rankContacts, splitField, typedAddresses, type ContactEntry } from "./contacts";
import { cachedContacts, loadContacts } from "./contactsCache";

interface Props {
  value: string;
  onChange(text: string): void;
  placeholder?: string;
  className?: string;
  autoFocus?: boolean;
  "aria-label"?: string;
}

const CLOSE_AFTER_BLUR_MS = 120;

export function RecipientInput({ value, onChange, placeholder, className, autoFocus, ...rest }: Props) {
  const [contacts, setContacts] = useState<ContactEntry[]>(() => cachedContacts() ?? []);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let alive = true;
    loadContacts().then((list) => alive && setContacts(list));
    return () => {
      alive = false;
      if (closeTimer.current) clearTimeout(closeTimer.current);
    };
  }, []);

  const { head, token } = splitField(value);
  const proposals = useMemo(
    // An address already written out in full (a restored draft's) is not
    // offered again.
    () => (open ? rankContacts(contacts, token, typedAddresses(value)) : []),
    [open, contacts, token, value],
  );
  useEffect(() => setHighlight(0), [token]);
  const shown = proposals.length > 0;

  const choose = (c: ContactEntry) => {
    onChange(chooseContact(head, c));
    requestAnimationFrame(() => {
      const el = input.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    });
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (!shown) return;
    const n = proposals.length;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((h) => (h + (e.key === "ArrowDown" ? 1 : n - 1)) % n);
    } else if (e.key === "Enter" || e.key === "Tab") {
      e.preventDefault();
      choose(proposals[Math.min(highlight, n - 1)]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      setOpen(false);
    }
  };

  return (
    <div className={cn("relative", className)}>
      <Input
        ref={input}
        value={value}
        placeholder={placeholder}
        autoFocus={autoFocus}
        className="border-0 shadow-none focus-visible:ring-0"
        autoComplete="off"
        spellCheck={false}
        role="combobox"
        aria-expanded={shown}
        aria-autocomplete="list"
        aria-label={rest["aria-label"]}
        onChange={(e) => {
          onChange(e.target.value);
          setOpen(true);
        }}
        onFocus={() => {
          if (closeTimer.current) clearTimeout(closeTimer.current);
          setOpen(true);
        }}
        onBlur={() => {
          closeTimer.current = setTimeout(() => setOpen(false), CLOSE_AFTER_BLUR_MS);
        }}
        onKeyDown={onKeyDown}
      />
      {shown && (
        <ul
          role="listbox"
          aria-label="Adresų pasiūlymai"
          className="absolute left-0 top-full z-[70] mt-1 w-full max-w-[28rem] overflow-hidden rounded-md border bg-popover p-1 text-popover-foreground shadow-md"
        >
          {proposals.map((c, i) => (
            <li
              key={c.email}
              role="option"
              aria-selected={i === highlight}
              className={cn(
                "flex cursor-pointer items-center gap-2 rounded-sm px-2 py-1.5 text-sm",
                i === highlight && "bg-accent text-accent-foreground",
              )}
              onMouseDown={(e) => {
                e.preventDefault();
                choose(c);
              }}
              onMouseEnter={() => setHighlight(i)}
            >
              <Avatar address={formatContact(c)} className="h-6 w-6 text-xs" />
              <div className="min-w-0">
                <div className="truncate">{c.name || c.email}</div>
                {c.name && <div className="truncate text-xs text-muted-foreground">{c.email}</div>}
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
