import { Textarea } from "@/components/ui/textarea";

export interface SignatureEditorProps {
  value: string;
  onChange(html: string): void;
}

export function SignatureEditor({ value, onChange }: SignatureEditorProps) {
  return <Textarea aria-label="Parašo HTML" rows={8} className="font-mono text-xs" value={value} onChange={(e) => onChange(e.target.value)} />;
}
