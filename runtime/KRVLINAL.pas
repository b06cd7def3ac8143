{ Solver runtime: the least-squares fit's linear algebra on a few unknowns: Householder QR with column pivoting, back substitution, the numerical rank, the damped step and the covariance. }
unit KRVLINAL;

{ Matrices are M x N, column j at A[j * M]; N is at most the number of
  parameters a fit estimates, so plain loops serve. }

{$MODE Delphi}

interface

type
  TVec = array of DOUBLE;
  TIntVec = array of LONGINT;
  { Per position of a pivoted factorisation, the positions it is tied to. }
  TTieTable = array of array of BOOLEAN;

{ Householder QR of the M x N matrix A (M >= N): Q'A = R, with Q' applied to B
  (length M) as well. With Pivot the column of largest remaining norm is
  taken next, so that the diagonal of R falls and a dependent column shows
  as a small one at the end. On return R[i, j] (i <= j) is A[j * M + i] and
  Perm[j] the column of A at position j. }
procedure QRFactor(var A: TVec; M, N: LONGINT; Pivot: BOOLEAN; var Perm: TIntVec; var B: TVec);

{ Solves R x = C for the leading Rank rows of the R that QRFactor left in A
  (M rows); the other components of X are 0. }
procedure BackSolve(const A: TVec; M, N, Rank: LONGINT; const C: TVec; var X: TVec);

{ The number of leading diagonal entries of R above Tol of the first. }
function RankOf(const A: TVec; M, N: LONGINT; Tol: DOUBLE): LONGINT;

{ The damped step W of the factorised problem: with R the N x N triangle
  QRFactor left in A (M rows) and QtR the transformed right-hand side, W
  minimises |QtR + R W|^2 + Lambda |W|^2, through the QR factorisation of R
  over Sqrt(Lambda) times the identity. }
procedure DampedStep(const A: TVec; M, N: LONGINT; const QtR: TVec; Lambda: DOUBLE; var W: TVec);

{ The covariance of the least-squares problem with the M x N matrix A,
  which is factorised in place with pivoting (Perm as QRFactor gives it).
  Columns whose R entry falls below Tol of the first are dependent: each
  gives a null vector, and the positions it involves cannot be told apart
  (Tied[i][l]). For a position tied to none, Variance[i] is its diagonal
  entry of (A'A)^-1. }
procedure Covariance(var A: TVec; M, N: LONGINT; Tol: DOUBLE; var Perm: TIntVec;
  var Variance: TVec; var Tied: TTieTable);

implementation

uses
  Math;

procedure QRFactor(var A: TVec; M, N: LONGINT; Pivot: BOOLEAN; var Perm: TIntVec; var B: TVec);
var
  I, J, K, Best: LONGINT;
  T, Alpha, S, Big, Beta: DOUBLE;
begin
  SetLength(Perm, N);
  for J := 0 to N - 1 do
    Perm[J] := J;
  for K := 0 to N - 1 do
  begin
    if Pivot then
    begin
      Best := K;
      Big := -1.0;
      for J := K to N - 1 do
      begin
        S := 0.0;
        for I := K to M - 1 do
          S := S + Sqr(A[J * M + I]);
        if S > Big then
        begin
          Big := S;
          Best := J;
        end;
      end;
      if Best <> K then
      begin
        for I := 0 to M - 1 do
        begin
          T := A[K * M + I];
          A[K * M + I] := A[Best * M + I];
          A[Best * M + I] := T;
        end;
        I := Perm[K];
        Perm[K] := Perm[Best];
        Perm[Best] := I;
      end;
    end;
    S := 0.0;
    for I := K to M - 1 do
      S := S + Sqr(A[K * M + I]);
    S := Sqrt(S);
    if S = 0.0 then
      Continue;
    if A[K * M + K] > 0.0 then
      Alpha := -S
    else
      Alpha := S;
    { v = x - Alpha e1 over rows K..M-1, kept in place; H = I - v v' / Beta. }
    Beta := S * S - Alpha * A[K * M + K];
    A[K * M + K] := A[K * M + K] - Alpha;
    for J := K + 1 to N - 1 do
    begin
      T := 0.0;
      for I := K to M - 1 do
        T := T + A[K * M + I] * A[J * M + I];
      T := T / Beta;
      for I := K to M - 1 do
        A[J * M + I] := A[J * M + I] - T * A[K * M + I];
    end;
    T := 0.0;
    for I := K to M - 1 do
      T := T + A[K * M + I] * B[I];
    T := T / Beta;
    for I := K to M - 1 do
      B[I] := B[I] - T * A[K * M + I];
    A[K * M + K] := Alpha;
    for I := K + 1 to M - 1 do
      A[K * M + I] := 0.0;
  end;
end;

procedure BackSolve(const A: TVec; M, N, Rank: LONGINT; const C: TVec; var X: TVec);
var
  I, J: LONGINT;
  T: DOUBLE;
begin
  SetLength(X, N);
  for I := 0 to N - 1 do
    X[I] := 0.0;
  for I := Rank - 1 downto 0 do
  begin
    T := C[I];
    for J := I + 1 to Rank - 1 do
      T := T - A[J * M + I] * X[J];
    X[I] := T / A[I * M + I];
  end;
end;

function RankOf(const A: TVec; M, N: LONGINT; Tol: DOUBLE): LONGINT;
begin
  Result := 0;
  if (N = 0) or (A[0] = 0.0) then
    Exit;
  while (Result < N) and (Abs(A[Result * M + Result]) > Tol * Abs(A[0])) do
    Inc(Result);
end;

procedure DampedStep(const A: TVec; M, N: LONGINT; const QtR: TVec; Lambda: DOUBLE; var W: TVec);
var
  A2, B2: TVec;
  Perm2: TIntVec;
  I, L: LONGINT;
begin
  SetLength(A2, 2 * N * N);
  SetLength(B2, 2 * N);
  for L := 0 to N - 1 do
  begin
    for I := 0 to 2 * N - 1 do
      A2[L * 2 * N + I] := 0.0;
    for I := 0 to L do
      A2[L * 2 * N + I] := A[L * M + I];
    A2[L * 2 * N + N + L] := Sqrt(Lambda);
    B2[L] := -QtR[L];
    B2[N + L] := 0.0;
  end;
  QRFactor(A2, 2 * N, N, False, Perm2, B2);
  BackSolve(A2, 2 * N, N, N, B2, W);
end;

procedure Covariance(var A: TVec; M, N: LONGINT; Tol: DOUBLE; var Perm: TIntVec;
  var Variance: TVec; var Tied: TTieTable);
var
  I, K, L, T, Rank: LONGINT;
  Dummy, Inv, V: TVec;
  U, Big: DOUBLE;
begin
  SetLength(Dummy, M);
  for I := 0 to M - 1 do
    Dummy[I] := 0.0;
  QRFactor(A, M, N, True, Perm, Dummy);
  Rank := RankOf(A, M, N, Tol);
  { The inverse of the leading Rank x Rank block of R, upper triangular. }
  SetLength(Inv, Rank * Rank);
  for L := 0 to Rank - 1 do
  begin
    for I := 0 to Rank - 1 do
      Inv[L * Rank + I] := 0.0;
    Inv[L * Rank + L] := 1.0 / A[L * M + L];
    for I := L - 1 downto 0 do
    begin
      U := 0.0;
      for K := I + 1 to L do
        U := U + A[K * M + I] * Inv[L * Rank + K];
      Inv[L * Rank + I] := -U / A[I * M + I];
    end;
  end;
  { Each dependent column t gives the null vector (-R11^-1 R12 e_t, e_t);
    the positions it involves cannot be told apart. }
  SetLength(Tied, N);
  for I := 0 to N - 1 do
  begin
    SetLength(Tied[I], N);
    for L := 0 to N - 1 do
      Tied[I][L] := False;
  end;
  SetLength(V, N);
  for T := Rank to N - 1 do
  begin
    Big := 1.0;
    for I := 0 to N - 1 do
      V[I] := 0.0;
    V[T] := 1.0;
    for I := 0 to Rank - 1 do
    begin
      U := 0.0;
      for L := I to Rank - 1 do
        U := U + Inv[L * Rank + I] * A[T * M + L];
      V[I] := -U;
      Big := Max(Big, Abs(U));
    end;
    for I := 0 to N - 1 do
      if Abs(V[I]) > 1.0E-6 * Big then
        for L := 0 to N - 1 do
          if Abs(V[L]) > 1.0E-6 * Big then
            Tied[I][L] := True;
  end;
  { (A'A)^-1 = R^-1 R^-T: its diagonal at position I sums row I of R^-1. }
  SetLength(Variance, N);
  for I := 0 to N - 1 do
  begin
    U := 0.0;
    for L := I to Rank - 1 do
      U := U + Sqr(Inv[L * Rank + I]);
    Variance[I] := U;
  end;
end;

end.
