// The page's one address book, read from the core at most every 5 minutes.
import { commandApi } from "@/lib";
import { makeContactsCache } from "./contacts";

const cache = makeContactsCache(() => commandApi.listContacts());

export const loadContacts = () => cache.load();
export const cachedContacts = () => cache.cached();
// Called after a mailbox switch: the next field asks the new mailbox.
export const resetContacts = () => cache.reset();
