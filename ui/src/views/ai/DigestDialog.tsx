// Stand-in until the digest dialog lands.
export interface DigestDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onOpenThread: (threadId: string, subject: string) => void;
}

export function DigestDialog(_props: DigestDialogProps) {
  return null;
}
