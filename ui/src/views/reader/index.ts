export { ThreadView, type ThreadViewProps } from "./ThreadView";
export { HtmlMessageFrame } from "./HtmlMessageFrame";
export { PlainTextMessage } from "./PlainTextMessage";
export { QuoteToggle } from "./QuoteToggle";
export { InviteCard } from "./InviteCard";
export { findQuoteStart, splitQuote, splitEditorQuote, hideHtmlQuote, cidReferences, QUOTE_SELECTORS } from "./quote";
