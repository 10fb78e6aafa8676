// Whether a thread as stored lacks earlier messages it answers: the
// Message-IDs its messages' References name that none of its messages has.
// A mailbox whose older mail is still on the server shows the rest later.
const ID = /<[^<>\s]+>/g;

export function earlierMissing(messages: Array<{ message_id_header: string; references: string }>): number {
  const have = new Set<string>();
  for (const m of messages) for (const id of m.message_id_header.match(ID) ?? []) have.add(id);
  const missing = new Set<string>();
  for (const m of messages) for (const id of m.references.match(ID) ?? []) if (!have.has(id)) missing.add(id);
  return missing.size;
}
