import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import type { AccountInfo } from "@/lib/types";
import { SettingsRow } from "./SettingsRow";
import { useTwoPress } from "./useTwoPress";

export interface MailboxRowProps {
  account: AccountInfo;
  active: boolean;
  signedIn: boolean;
  onSwitch(): void;
  onSignIn(): void;
  onSignOut(): void;
  onRemove(): void;
}

export function MailboxRow({ account, active, signedIn, onSwitch, onSignIn, onSignOut, onRemove }: MailboxRowProps) {
  const remove = useTwoPress(onRemove);
  const kind = account.kind === "gmail" ? "Gmail" : "IMAP";
  return (
    <SettingsRow
      label={
        <span className="flex items-center gap-2">
          {account.email || "Neprisijungta"}
          {active && <Badge variant="secondary">aktyvi</Badge>}
        </span>
      }
      hint={account.name ? `${kind} · ${account.name}` : kind}
    >
      {!active && account.email && (
        <Button size="sm" variant="outline" onClick={onSwitch}>
          Perjungti
        </Button>
      )}
      {active && account.kind === "gmail" && !signedIn && (
        <Button size="sm" onClick={onSignIn}>
          Prisijungti
        </Button>
      )}
      {account.id === "main" && active && signedIn && (
        <Button size="sm" variant="outline" onClick={onSignOut}>
          Atsijungti
        </Button>
      )}
      {account.id !== "main" && (
        <Button size="sm" variant={remove.armed ? "destructive" : "ghost"} onClick={remove.press}>
          {remove.armed ? "Tikrai pašalinti?" : "Pašalinti"}
        </Button>
      )}
    </SettingsRow>
  );
}
