import { Check, ChevronDown, Plus } from "lucide-react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { focusRingInset } from "@/components/ui/focus";
import { cn } from "@/lib/cn";
import type { AccountsInfo } from "@/lib/types";
import { LOGO_URL } from "./logo";

export interface MailboxMenuProps {
  accounts: AccountsInfo;
  email: string;
  onSwitch: (id: string) => void;
  onAdd: () => void;
}

export function MailboxMenu({ accounts, email, onSwitch, onAdd }: MailboxMenuProps) {
  const listed = accounts.accounts.filter((a) => a.email);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger
        className={cn("flex h-[52px] w-full items-center gap-2 border-b px-3 text-left hover:bg-accent focus-visible:bg-accent", focusRingInset)}
      >
        <img src={LOGO_URL} alt="" className="h-7 w-7 shrink-0" />
        <span className="sr-only">Pašto dėžutės: </span>
        <span className="min-w-0 flex-1">
          <span className="brand-word block text-[15px] leading-tight">Tarnbell</span>
          <span className="block truncate text-[11px] text-muted-foreground">{email}</span>
        </span>
        <ChevronDown className="h-4 w-4 shrink-0 opacity-50" />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="w-64">
        <DropdownMenuLabel>Pašto dėžutės</DropdownMenuLabel>
        {listed.map((a) => (
          <DropdownMenuItem key={a.id} onSelect={() => onSwitch(a.id)}>
            <span className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-muted text-xs font-semibold">
              {a.email.charAt(0).toUpperCase()}
            </span>
            <span className="min-w-0 flex-1">
              <span className="block truncate">{a.name || a.email}</span>
              <span className="block truncate text-xs text-muted-foreground">
                {a.kind === "gmail" ? "Gmail" : "IMAP"}
                {a.name ? ` · ${a.email}` : ""}
              </span>
            </span>
            {a.id === accounts.active && <Check className="h-4 w-4" aria-label="Aktyvi" />}
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onAdd}>
          <Plus /> Pridėti dėžutę…
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
