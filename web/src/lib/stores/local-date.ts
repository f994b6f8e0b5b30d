// Today's date as the project lists compare it: its own module, so that the
// project state of the first screen names it without the lists' rules.

/** The local calendar date of `date`, "YYYY-MM-DD". */
export function localDateText(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
