# Completes command lines in an interactive zsh, as a user pressing Tab would, with the
# completion function found in FOLDER (_brennixico-cli) and compinit from a scratch ZDOTDIR.
# Prints each line as completion leaves it, in brackets, one a line.
#
#   zsh -f complete_in_zsh.zsh FOLDER LINE...
dir=$1; shift
zmodload zsh/zpty
zpty shell "ZDOTDIR=${(q)dir} zsh -f -i"
zpty -w shell "PS1='> '; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -d ${(q)dir}/.zcompdump"
# One key completes the word under the cursor and writes the line out; the next line waits for
# it, so completion never sees keys typed ahead.
zpty -w shell "complete-and-write() { zle complete-word; print -r -- \"[\$BUFFER]\" >> ${(q)dir}/lines; BUFFER=; }"
zpty -w shell 'zle -N complete-and-write; bindkey "^X" complete-and-write'
n=0
for line in "$@"; do
  zpty -w -n shell "$line"$'\x18'
  (( n++ ))
  for i in {1..400}; do
    [[ -f $dir/lines ]] && (( $(wc -l < $dir/lines) >= n )) && break
    sleep 0.05
  done
done
[[ -f $dir/lines ]] && cat $dir/lines
zpty -d shell
