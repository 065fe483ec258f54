// WebKit keeps, for the life of the page's process, what it worked out about
// each distinct text node it laid out that has a space to break at: about
// 0.6 KiB a text. The device's words have no end (every voice command shows),
// so they go on screen as one unbreakable line, the same to the eye.

const spaces = /[ \t\n\r\f]+/g;
const spacesAtEnds = /^[ \t\n\r\f]+|[ \t\n\r\f]+$/g;

/** The text with each run of white space one no-break space, and none at the ends. */
export function unbreakable(text: string): string {
  return text.replace(spacesAtEnds, '').replace(spaces, '\u00a0');
}
