// The program's logo as an image data URL: an open envelope with a letter
// card on a violet-to-indigo square.
const SVG = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">
<defs>
<linearGradient id="bg" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#8b5cf6"/><stop offset="1" stop-color="#4338ca"/></linearGradient>
<radialGradient id="glow" cx="0.5" cy="0" r="0.7"><stop offset="0" stop-color="#fff" stop-opacity="0.35"/><stop offset="1" stop-color="#fff" stop-opacity="0"/></radialGradient>
</defs>
<rect width="1024" height="1024" rx="230" fill="url(#bg)"/>
<rect width="1024" height="1024" rx="230" fill="url(#glow)"/>
<path d="M212 452 L512 250 L812 452 V772 a40 40 0 0 1 -40 40 H252 a40 40 0 0 1 -40 -40 Z" fill="#c4b5fd"/>
<rect x="312" y="300" width="400" height="380" rx="36" fill="#fff"/>
<path d="M512 352 C522 412 540 430 600 440 C540 450 522 468 512 528 C502 468 484 450 424 440 C484 430 502 412 512 352 Z" fill="#7c3aed"/>
<rect x="392" y="570" width="240" height="22" rx="11" fill="#ddd6fe"/>
<rect x="432" y="616" width="160" height="22" rx="11" fill="#ddd6fe"/>
<path d="M212 452 L512 652 L812 452 V772 a40 40 0 0 1 -40 40 H252 a40 40 0 0 1 -40 -40 Z" fill="#ede9fe"/>
</svg>`;

export const LOGO_URL = `data:image/svg+xml,${encodeURIComponent(SVG)}`;
