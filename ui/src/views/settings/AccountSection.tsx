import { Plus } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import type { AccountsInfo } from "@/lib/types";
import { noMailboxYet } from "@/views/main/syncRules";
import { MailboxRow } from "./MailboxRow";
import { SecretInput, storedMark } from "./SecretInput";
import { SettingsGroup } from "./SettingsGroup";
import { SettingsRow } from "./SettingsRow";
import type { SettingsEditor } from "./useSettingsEditor";

export interface AccountSectionProps {
  editor: SettingsEditor;
  accounts: AccountsInfo;
  onSignIn(): void;
  onSignOut(): void;
  onAddMailbox(): void;
  onSwitchMailbox(id: string): void;
  onRemoveMailbox(id: string): void;
}

export function AccountSection({ editor, accounts, onSignIn, onSignOut, onAddMailbox, onSwitchMailbox, onRemoveMailbox }: AccountSectionProps) {
  const { settings, draft } = editor;
  const rows = accounts.accounts.filter((a) => a.email || a.id === accounts.active);
  return (
    <>
      <SettingsGroup title="Pašto dėžutės">
        {rows.map((a) => (
          <MailboxRow
            key={a.id}
            account={a}
            active={a.id === accounts.active}
            signedIn={settings.account_email !== ""}
            onSwitch={() => onSwitchMailbox(a.id)}
            onSignIn={onSignIn}
            onSignOut={onSignOut}
            onRemove={() => onRemoveMailbox(a.id)}
          />
        ))}
        <div className="px-4 py-3">
          {noMailboxYet(accounts.accounts) && (
            <p className="mb-3 text-sm text-muted-foreground">
              Pridėkite pašto dėžutę – tada galėsite skaityti ir rašyti laiškus. Gmail dėžutei pirmiausia įveskite Google OAuth klientą žemiau; AI
              nustatyti nebūtina.
            </p>
          )}
          <Button size="sm" variant="outline" onClick={onAddMailbox}>
            <Plus /> Pridėti dėžutę
          </Button>
        </div>
      </SettingsGroup>
      <SettingsGroup title="Google OAuth klientas">
        <SettingsRow label="Client ID">
          <Input
            aria-label="Client ID"
            className="w-72"
            spellCheck={false}
            placeholder="123456789-abc.apps.googleusercontent.com"
            value={draft.google_client_id}
            onChange={(e) => editor.change({ google_client_id: e.target.value })}
          />
        </SettingsRow>
        <SettingsRow label={<>Client Secret{storedMark(settings.has_google_secret)}</>}>
          <SecretInput editor={editor} field="google_client_secret" label="Client Secret" stored={settings.has_google_secret} placeholder="GOCSPX-…" />
        </SettingsRow>
      </SettingsGroup>
    </>
  );
}
