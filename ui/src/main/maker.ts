export const maker = {
  website: import.meta.env.VITE_MAKER_WEBSITE,
  manual: import.meta.env.VITE_MAKER_MANUAL,
  supportEmail: import.meta.env.VITE_MAKER_SUPPORT_EMAIL,
};

/** An address as people read it: no scheme, no trailing slash. */
export function shownAddress(url: string): string {
  return url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/+$/, '');
}
