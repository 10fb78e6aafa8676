// Stand-in until the recipient input lands: it keeps the contacts cache
// that a mailbox switch drops.
export function resetContacts(): void {}
