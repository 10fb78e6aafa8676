import { Link } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { linkHref } from "./signatureRules";

export function LinkButton({ onLink }: { onLink(href: string): void }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const submit = () => {
    const href = linkHref(text);
    if (href === null) return;
    setOpen(false);
    setText("");
    onLink(href);
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button size="icon-sm" variant="ghost" aria-label="Nuoroda" title="Nuoroda" onMouseDown={(e) => e.preventDefault()}>
          <Link />
        </Button>
      </PopoverTrigger>
      <PopoverContent className="w-72 p-2" onCloseAutoFocus={(e) => e.preventDefault()}>
        <form
          className="flex gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <Input autoFocus aria-label="Nuorodos adresas" placeholder="https://…" value={text} onChange={(e) => setText(e.target.value)} />
          <Button type="submit" size="sm">
            OK
          </Button>
        </form>
      </PopoverContent>
    </Popover>
  );
}
