const pad = (n: number) => String(n).padStart(2, '0');

const localDate = (at: Date) => `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;

/** Local date and time with the offset from UTC, so support can line it up with the log. */
export function generatedAtText(at: Date): string {
  const offset = -at.getTimezoneOffset();
  const sign = offset < 0 ? '-' : '+';
  const abs = Math.abs(offset);
  const time = `${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}`;
  return `${localDate(at)} ${time} ${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

export const diagnosticsFileName = (at: Date) => `kestrov-companion-diagnostics-${localDate(at)}.txt`;

/** "1.0.0" reads as "1.0". */
export const shortVersion = (version: string) => version.split('.').slice(0, 2).join('.');
