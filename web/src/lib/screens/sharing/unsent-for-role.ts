// The words of the notice shown when the user's role (reader) does not allow
// the changes made on this machine to be sent: they wait, and go once the
// role allows them.

export function unsentForRoleText(count: number, name: string): string {
  const where = name !== '' ? ` dans « ${name} »` : '';
  const changes =
    count === 1
      ? 'Une modification faite sur cet appareil n’a pas encore été envoyée à l’hôte : elle reste ici'
      : `${count} modifications faites sur cet appareil n’ont pas encore été envoyées à l’hôte : elles restent ici`;
  const after = count === 1 ? 'elle partira' : 'elles partiront';
  return `Votre rôle${where} est lecteur. ${changes}, et ${after} dès que l’hôte vous donnera un rôle d’éditeur.`;
}
